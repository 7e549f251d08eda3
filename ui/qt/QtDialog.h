#pragma once

#include <QCursor>
#include <QDialog>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ui/DialogHandler.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"
#include "ui/DialogWindow.h"

class QAction;
class QButtonGroup;
class QMenu;
class QPainter;

namespace vandrel::ui::qt {

// A dialog built from a template on Qt Widgets: one widget per control, placed by converting
// dialog units with the font's base units, in template order (the tab order). Enter, Esc and
// the close box reach the handler as commands 1 and 2; the handler alone ends the dialog.
class QtDialog final : public QDialog, public DialogWindow {
    Q_OBJECT

  public:
    QtDialog(const DialogTemplate& dialogTemplate, DialogHandler& handler, QWidget* parent);
    ~QtDialog() override;

    // The widget of control `id`, nullptr when there is none.
    QWidget* Control(int id) const;
    // The widget of the control at template position `index`.
    QWidget* ControlAt(std::size_t index) const;
    BaseUnits Units() const { return units_; }
    const DialogTemplate& Template() const { return template_; }
    // Gives the focus to the first enabled tab stop, as a freshly opened dialog does.
    void FocusFirstTabStop();
    // The items appended to the system menu, as the background's context menu shows them.
    QMenu* BuildBackgroundMenu();

    // DialogWindow
    int TemplateId() const override;
    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;
    int GetCheck(int id) const override;
    void SetCheck(int id, int state) override;
    int AddListItem(int id, const std::string& text) override;
    bool DeleteListItem(int id, int index) override;
    int ListCount(int id) const override;
    std::string ListItemText(int id, int index) const override;
    int GetListSelection(int id) const override;
    void SetListSelection(int id, int index) override;
    void SetListItems(int id, const std::vector<std::string>& items) override;
    void SetProgressRange(int id, std::int64_t upper) override;
    void SetProgressStep(int id, int step) override;
    void SetProgressPosition(int id, std::int64_t position) override;
    void StepProgress(int id) override;
    std::int64_t ProgressPosition(int id) const override;
    std::int64_t ProgressUpper(int id) const override;
    void SetProgressBusy(int id, bool busy) override;
    bool IsProgressBusy(int id) const override;
    void EnableControl(int id, bool enabled) override;
    bool IsControlEnabled(int id) const override;
    int FocusedControl() const override;
    bool HasSystemMenu() const override;
    void AppendSystemMenuItem(unsigned command, const std::string& text, MenuGroup group) override;
    void SetIcon(int resourceId) override;
    bool IsMinimized() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    int SystemIconWidth() const override;
    int SystemIconHeight() const override;
    void DrawIcon(int resourceId, int x, int y) override;
    void EndDialog(int result) override;
    void SetWaitCursor(bool on) override;
    bool HasWaitCursor() const override;
    bool ProcessRunEvents() override;
    bool StopByClose() const override { return stopByClose_; }

  public slots:
    void accept() override;
    void reject() override;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Enter where no push button has the focus: the handler chooses (DialogHandler::OnEnterKey).
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // While ProcessRunEvents runs: discards user input, catching a request to stop.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Progress {
        std::int64_t upper = 100;
        std::int64_t position = 0;
        int step = 10;
        bool busy = false;
    };

    QWidget* CreateControl(const ControlTemplate& control);
    void ShowProgress(int id);
    void Command(int id, Notification notification);

    const DialogTemplate& template_;
    DialogHandler& handler_;
    BaseUnits units_;
    std::vector<QWidget*> widgets_;     // template order
    std::map<int, QWidget*> controls_;  // by id
    std::map<int, Progress> progress_;  // by id
    std::vector<QButtonGroup*> radioGroups_;
    struct MenuItem {
        unsigned command;
        QString text;
        MenuGroup group;
    };
    std::vector<MenuItem> systemMenuItems_;
    int programmaticChange_ = 0;   // > 0: widget signals are not commands
    QPainter* painter_ = nullptr;  // inside paintEvent
    bool filteringRunInput_ = false;
    bool stopAsked_ = false;
    bool stopByClose_ = false;
    bool waitCursor_ = false;
    std::map<QWidget*, QCursor> ownCursors_;  // widgets that had a cursor of their own
};

}  // namespace vandrel::ui::qt
