/*
 * Builds a fixed-size Qt dialog from a template and lets a handler drive it through control ids
 * instead of widgets. The constructor creates the widgets in template order and fills the lookups
 * by position and by id that the accessors use afterwards. Clicks, selection changes, Esc and the
 * close box reach the handler through Command, and the setters raise programmaticChange_ so that
 * selection signals they cause are not reported. Progress bars keep 64-bit state in progress_, of
 * which the widget shows a scaled copy. During a long run the caller polls ProcessRunEvents, which
 * keeps the window painting but reduces user input to a request to stop.
 */
#include "ui/qt/QtDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <limits>

#include "ui/Templates.h"
#include "ui/qt/QtResources.h"

namespace vandrel::ui::qt {

namespace {

constexpr char kIdProperty[] = "vandrelControlId";
// Holds the control's text with its '&' marks, so that GetText can answer for widgets such as
// labels, whose shown text may differ.
constexpr char kTextProperty[] = "vandrelText";

// The label text Windows shows for `text`: "&x" underlines x (dropped here), "&&" is one '&'.
QString WithoutMnemonic(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after '&' is copied unexamined: "&Open" gives "Open", "A && B" gives "A &
        // B", and a single '&' at the very end stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

// Scales a 64-bit progress value into the widget's int range.
int ScaledProgress(std::int64_t value, std::int64_t upper) {
    constexpr std::int64_t kWidgetMax = std::numeric_limits<int>::max();
    // Ranges that fit an int pass unscaled, which needs 0 <= value <= upper; the setters clamp to
    // that. Larger ranges map upper to 2147483647: with upper 4294967294, a value of 2147483647 is
    // one half and gives 1073741823.
    if (upper <= kWidgetMax) {
        return static_cast<int>(value);
    }
    const long double fraction = static_cast<long double>(value) / static_cast<long double>(upper);
    return static_cast<int>(fraction * static_cast<long double>(kWidgetMax));
}

// Counts programmatic changes so that widget signals they cause are not taken as commands.
class ProgrammaticChange {
  public:
    // A depth rather than a flag, so that nested changes stay marked until the outermost ends. The
    // destructor lowers it on early returns as well.
    explicit ProgrammaticChange(int& depth) : depth_(depth) { ++depth_; }
    ~ProgrammaticChange() { --depth_; }
    ProgrammaticChange(const ProgrammaticChange&) = delete;
    ProgrammaticChange& operator=(const ProgrammaticChange&) = delete;

  private:
    int& depth_;
};

Qt::WindowFlags WindowFlagsFor(std::uint32_t style) {
    Qt::WindowFlags flags = (style & kAppWindow) != 0 ? Qt::Window : Qt::Dialog;
    // Without this hint Qt adds its default title bar parts; with it the window asks for just
    // those the style names.
    flags |= Qt::CustomizeWindowHint;
    if ((style & kCaption) != 0) {
        flags |= Qt::WindowTitleHint;
    }
    if ((style & kSystemMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((style & kMinimizeBox) != 0) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    return flags;
}

}  // namespace

// The template and the handler are kept by reference, so both must outlive the dialog.
QtDialog::QtDialog(const DialogTemplate& dialogTemplate, DialogHandler& handler, QWidget* parent)
    : QDialog(parent, WindowFlagsFor(dialogTemplate.style)),
      template_(dialogTemplate),
      handler_(handler) {
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    setObjectName(QStringLiteral("dialog-%1").arg(dialogTemplate.id));
    setSizeGripEnabled(false);
    // The font has to be set and measured before the controls are made, because CreateControl
    // converts their dialog units with units_ and reads font() for group boxes.
    const QFont font = DialogFont(dialogTemplate);
    setFont(font);
    units_ = MeasureBaseUnits(font);
    setFixedSize(HorizontalPixels(dialogTemplate.width, units_),
                 VerticalPixels(dialogTemplate.height, units_));

    QButtonGroup* radioGroup = nullptr;
    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> frames;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        // A control of whatever kind with kGroup ends the running radio group. The QButtonGroup
        // itself is made at the next radio button, so groups without one cost nothing.
        if ((control.style & kGroup) != 0) {
            radioGroup = nullptr;
        }
        QWidget* widget = CreateControl(control);
        widget->setProperty(kIdProperty, control.id);
        widgets_.push_back(widget);
        // Static controls share kStaticId and are reachable by position alone. Should another id
        // occur twice, emplace keeps the first widget.
        if (control.id != kStaticId) {
            controls_.emplace(control.id, widget);
        }
        if (control.kind == ControlKind::RadioButton) {
            if (radioGroup == nullptr) {
                radioGroup = new QButtonGroup(this);
                radioGroups_.push_back(radioGroup);
            }
            radioGroup->addButton(static_cast<QAbstractButton*>(widget));
        }
        if (control.kind == ControlKind::GroupBox) {
            frames.push_back(widget);
        }
        // Linking each tab stop to the one before it makes Tab follow template order.
        if ((control.style & kTabStop) != 0) {
            if (previousTabStop != nullptr) {
                setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        }
        if ((control.style & kDisabled) != 0) {
            widget->setEnabled(false);
        }
    }
    // Frames are drawn behind the controls they surround and never take their clicks.
    for (QWidget* frame : frames) {
        frame->lower();
    }
}

QtDialog::~QtDialog() = default;

// Makes one control's widget as a child of the dialog, which thereby owns it. The constructor
// appends to widgets_ after this returns, so widgets_.size() is the control's own template
// position here and gives statics distinct names.
QWidget* QtDialog::CreateControl(const ControlTemplate& control) {
    const QString text = QString::fromUtf8(control.text);
    const PixelRect rect = ToPixels(control.x, control.y, control.w, control.h, units_);
    // A control without the tab stop style is skipped by Tab but can still take the focus by a
    // click.
    const Qt::FocusPolicy interactive =
        (control.style & kTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus;
    const QString name = control.id == kStaticId ? QStringLiteral("static-%1").arg(widgets_.size())
                                                 : QStringLiteral("control-%1").arg(control.id);
    QWidget* widget = nullptr;
    switch (control.kind) {
        case ControlKind::Label: {
            auto* label =
                new QLabel((control.style & kNoPrefix) != 0 ? text : WithoutMnemonic(text), this);
            // Left to itself, QLabel guesses the format and could render text that contains tags
            // as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setFocusPolicy(Qt::NoFocus);
            widget = label;
            break;
        }
        case ControlKind::Icon: {
            auto* icon = new QLabel(this);
            const int size = style()->pixelMetric(QStyle::PM_LargeIconSize);
            icon->setPixmap(IconResource(control.resource).pixmap(size, size));
            icon->setFocusPolicy(Qt::NoFocus);
            widget = icon;
            // A static icon takes the icon's size, not the template's.
            icon->setGeometry(rect.x, rect.y, size, size);
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(text, this);
            edit->setFocusPolicy(interactive);
            // No length limit (Qt's default stops at 32767 characters).
            edit->setMaxLength(std::numeric_limits<int>::max());
            widget = edit;
            break;
        }
        case ControlKind::MultiLineEdit: {
            auto* edit = new QPlainTextEdit(text, this);
            edit->setFocusPolicy(interactive);
            // Tab then moves on to the next control instead of inserting a tab character.
            edit->setTabChangesFocus(true);
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            widget = edit;
            break;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, this);
            // A focused QPushButton clicks itself on Enter only if it is auto-default or default;
            // keyPressEvent counts on this when it leaves push buttons out.
            button->setAutoDefault(true);
            button->setDefault((control.style & kDefault) != 0);
            button->setFocusPolicy(interactive);
            const int id = control.id;
            connect(button, &QPushButton::clicked, this,
                    [this, id] { Command(id, Notification::Clicked); });
            widget = button;
            break;
        }
        case ControlKind::CheckBox: {
            auto* check = new QCheckBox(text, this);
            check->setFocusPolicy(interactive);
            const int id = control.id;
            // The clicked signal follows a user's click but not setChecked(), so SetCheck sends no
            // command to the handler.
            connect(check, &QCheckBox::clicked, this,
                    [this, id] { Command(id, Notification::Clicked); });
            widget = check;
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, this);
            // Qt's automatic exclusion works per parent, and here the dialog is the parent of all
            // radio buttons. The QButtonGroups made in the constructor separate them by template
            // group instead.
            radio->setAutoExclusive(false);
            radio->setFocusPolicy(interactive);
            const int id = control.id;
            connect(radio, &QRadioButton::clicked, this,
                    [this, id] { Command(id, Notification::Clicked); });
            widget = radio;
            break;
        }
        case ControlKind::GroupBox: {
            auto* frame = new QGroupBox(text, this);
            frame->setFocusPolicy(Qt::NoFocus);
            // As Windows draws a group box: the frame's top line through the middle of the
            // title, which starts at the control's top edge, a small gap from the left.
            const int half = QFontMetrics(font()).height() / 2;
            // The title's own 1 px side padding makes up for the pixel subtracted from its left
            // offset, so the text begins four dialog units in.
            frame->setStyleSheet(
                QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 0px;"
                               " margin-top: %1px; padding: 0px; }"
                               "QGroupBox::title { subcontrol-origin: margin;"
                               " subcontrol-position: top left; left: %2px; padding: 0px 1px;"
                               " top: 0px; }")
                    .arg(half)
                    .arg(HorizontalPixels(4, units_) - 1));
            frame->setAttribute(Qt::WA_TransparentForMouseEvents);
            widget = frame;
            break;
        }
        case ControlKind::DropDownList: {
            auto* list = new QComboBox(this);
            list->setEditable(false);
            list->setFocusPolicy(interactive);
            list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            const int id = control.id;
            // This signal comes for changes made by code as well as by the user, so the depth
            // check drops those caused by AddListItem, DeleteListItem and SetListSelection.
            connect(list, &QComboBox::currentIndexChanged, this, [this, id] {
                if (programmaticChange_ == 0) {
                    Command(id, Notification::SelectionChanged);
                }
            });
            widget = list;
            break;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(this);
            list->setFocusPolicy(interactive);
            // Lines of one height are laid out without measuring each: many thousands stay
            // quick to fill and to scroll.
            list->setUniformItemSizes(true);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            widget = list;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setFocusPolicy(Qt::NoFocus);
            // Having an entry in progress_ is what makes an id a progress bar for the progress
            // methods. The defaults of Progress agree with the range and value just set.
            progress_.emplace(control.id, Progress{});
            widget = bar;
            break;
        }
    }
    widget->setObjectName(name);
    widget->setProperty(kTextProperty, text);
    if (control.kind == ControlKind::DropDownList) {
        // The template's height is that of the dropped list; the closed box keeps its own.
        const int closed = widget->sizeHint().height();
        widget->setGeometry(rect.x, rect.y, rect.width, closed);
        auto* list = static_cast<QComboBox*>(widget);
        // The room below the closed box is divided by closed - 6, taken as the height of a row: a
        // template height of 120 with a closed box of 24 gives 96 / 18, so 5 rows. The two max
        // calls keep the divisor and the result at 1 or more.
        list->setMaxVisibleItems(std::max(1, (rect.height - closed) / std::max(1, closed - 6)));
    } else if (control.kind != ControlKind::Icon) {
        widget->setGeometry(rect.x, rect.y, rect.width, rect.height);
    }
    return widget;
}

void QtDialog::Command(int id, Notification notification) {
    handler_.OnCommand(*this, id, notification);
}

// Statics are not in the map, so kStaticId finds nothing. The accessors pass the result to
// qobject_cast, which gives nullptr for a missing control and for one of another kind alike; they
// then do nothing or return a neutral value.
QWidget* QtDialog::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

QWidget* QtDialog::ControlAt(std::size_t index) const {
    return index < widgets_.size() ? widgets_[index] : nullptr;
}

void QtDialog::FocusFirstTabStop() {
    // widgets_ and the template's controls run in parallel, one widget per control, so one index
    // serves both. If no tab stop is enabled the focus stays where it is.
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        if ((template_.controls[i].style & kTabStop) != 0 && widgets_[i]->isEnabled()) {
            widgets_[i]->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

int QtDialog::TemplateId() const {
    return template_.id;
}

// Edit boxes and buttons are asked for their current text; other widgets answer from the stored
// text property. An unknown id gives an empty string.
std::string QtDialog::GetText(int id) const {
    QWidget* widget = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return FromQString(edit->text());
    }
    if (auto* lines = qobject_cast<QPlainTextEdit*>(widget)) {
        // toPlainText separates lines with a plain LF, even where SetText was given CR LF.
        return FromQString(lines->toPlainText());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return FromQString(button->text());
    }
    if (widget != nullptr) {
        return FromQString(widget->property(kTextProperty).toString());
    }
    return std::string();
}

void QtDialog::SetText(int id, const std::string& text) {
    QWidget* widget = Control(id);
    const ProgrammaticChange change(programmaticChange_);
    const QString value = ToQString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* lines = qobject_cast<QPlainTextEdit*>(widget)) {
        // Lines end in CR LF as a Windows edit box holds them; the box wants LF.
        lines->setPlainText(QString(value).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
        // GetText reads a label's text from this property, so it has to change together with the
        // shown text.
        label->setProperty(kTextProperty, value);
    }
}

int QtDialog::GetCheck(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    // A push button is not checkable and gives 0, as a missing control does.
    return button != nullptr && button->isCheckable() && button->isChecked() ? 1 : 0;
}

void QtDialog::SetCheck(int id, int state) {
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    if (button == nullptr || !button->isCheckable()) {
        return;
    }
    const ProgrammaticChange change(programmaticChange_);
    // An exclusive group refuses to turn its last button off; Windows allows it.
    QButtonGroup* group = button->group();
    if (group != nullptr) {
        group->setExclusive(false);
    }
    button->setChecked(state != 0);
    // Switched back on so that the user's clicks within the group still exclude one another.
    if (group != nullptr) {
        group->setExclusive(true);
    }
}

int QtDialog::AddListItem(int id, const std::string& text) {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    if (list == nullptr) {
        return -1;
    }
    const ProgrammaticChange change(programmaticChange_);
    // Read before the item is added: in an empty box this is -1, and restoring it undoes Qt's
    // automatic selection.
    const int selection = list->currentIndex();
    list->addItem(ToQString(text));
    // Qt selects the first item added to an empty box; Windows leaves it unselected.
    list->setCurrentIndex(selection);
    // addItem appends, so the new item's index is the last one.
    return list->count() - 1;
}

bool QtDialog::DeleteListItem(int id, int index) {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    if (list == nullptr || index < 0 || index >= list->count()) {
        return false;
    }
    const ProgrammaticChange change(programmaticChange_);
    // Must be taken before the removal, since Qt has changed currentIndex by the time it is
    // compared. Removing item 2 while item 4 is selected keeps the same entry selected, now as
    // item 3.
    const int selection = list->currentIndex();
    list->removeItem(index);
    // Qt moves the selection of a removed item to a neighbour; Windows leaves none.
    if (selection == index) {
        list->setCurrentIndex(-1);
    }
    return true;
}

// Serves both list boxes and drop-down lists, as ListItemText does; the methods that add, delete
// or select items work on drop-down lists alone.
int QtDialog::ListCount(int id) const {
    if (auto* lines = qobject_cast<QListWidget*>(Control(id))) {
        return lines->count();
    }
    auto* list = qobject_cast<QComboBox*>(Control(id));
    return list == nullptr ? 0 : list->count();
}

std::string QtDialog::ListItemText(int id, int index) const {
    if (auto* lines = qobject_cast<QListWidget*>(Control(id))) {
        // QListWidget::item gives nullptr past the last row, which covers the upper bound.
        const QListWidgetItem* item = index >= 0 ? lines->item(index) : nullptr;
        return item == nullptr ? std::string() : FromQString(item->text());
    }
    auto* list = qobject_cast<QComboBox*>(Control(id));
    if (list == nullptr || index < 0 || index >= list->count()) {
        return std::string();
    }
    return FromQString(list->itemText(index));
}

// Replaces the whole content of a list box; an empty vector leaves it empty.
void QtDialog::SetListItems(int id, const std::vector<std::string>& items) {
    auto* lines = qobject_cast<QListWidget*>(Control(id));
    if (lines == nullptr) {
        return;
    }
    const ProgrammaticChange change(programmaticChange_);
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& item : items) {
        texts.append(ToQString(item));
    }
    // Painting is held back while the old lines go and the new ones come, so that the box is
    // redrawn once with the final content.
    lines->setUpdatesEnabled(false);
    lines->clear();
    lines->addItems(texts);
    lines->setUpdatesEnabled(true);
}

int QtDialog::GetListSelection(int id) const {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    // -1 stands both for no selection and for an id that is not a drop-down list.
    return list == nullptr ? -1 : list->currentIndex();
}

void QtDialog::SetListSelection(int id, int index) {
    auto* list = qobject_cast<QComboBox*>(Control(id));
    if (list == nullptr) {
        return;
    }
    const ProgrammaticChange change(programmaticChange_);
    // An index outside the list clears the selection: with three items, 3 and -1 both leave none
    // selected.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// Brings the widget in line with progress_. The setters change the stored state first and then
// call this, so the widget's own int value is never read back.
void QtDialog::ShowProgress(int id) {
    auto* bar = qobject_cast<QProgressBar*>(Control(id));
    const auto found = progress_.find(id);
    if (bar == nullptr || found == progress_.end()) {
        return;
    }
    const Progress& state = found->second;
    // Busy takes precedence: a range of 0 to 0 makes Qt show its busy indicator. The stored
    // position and upper are kept, and can still change, until busy ends.
    if (state.busy) {
        bar->setRange(0, 0);
        return;
    }
    // The range goes first, because QProgressBar ignores a value outside its current range.
    bar->setRange(0, ScaledProgress(state.upper, state.upper));
    bar->setValue(ScaledProgress(state.position, state.upper));
}

void QtDialog::SetProgressRange(int id, std::int64_t upper) {
    const auto found = progress_.find(id);
    if (found == progress_.end()) {
        return;
    }
    // A negative upper becomes 0, which also keeps the bounds of the clamp below in order.
    // Shrinking the range pulls the position along: position 80 with a new upper of 50 becomes 50.
    found->second.upper = std::max<std::int64_t>(upper, 0);
    found->second.position =
        std::clamp<std::int64_t>(found->second.position, 0, found->second.upper);
    ShowProgress(id);
}

void QtDialog::SetProgressStep(int id, int step) {
    const auto found = progress_.find(id);
    if (found != progress_.end()) {
        // Takes effect at the next StepProgress; the bar itself does not change, so it is not
        // refreshed.
        found->second.step = step;
    }
}

void QtDialog::SetProgressPosition(int id, std::int64_t position) {
    const auto found = progress_.find(id);
    if (found == progress_.end()) {
        return;
    }
    found->second.position = std::clamp<std::int64_t>(position, 0, found->second.upper);
    ShowProgress(id);
}

void QtDialog::StepProgress(int id) {
    const auto found = progress_.find(id);
    if (found == progress_.end()) {
        return;
    }
    // Going through SetProgressPosition clamps the sum: 95 plus a step of 10 with upper 100 stops
    // at 100 and does not wrap round to 0.
    SetProgressPosition(id, found->second.position + found->second.step);
}

std::int64_t QtDialog::ProgressPosition(int id) const {
    const auto found = progress_.find(id);
    return found == progress_.end() ? 0 : found->second.position;
}

std::int64_t QtDialog::ProgressUpper(int id) const {
    const auto found = progress_.find(id);
    return found == progress_.end() ? 0 : found->second.upper;
}

void QtDialog::SetProgressBusy(int id, bool busy) {
    const auto found = progress_.find(id);
    // Asking for the state already in force leaves the widget untouched, so a running busy
    // indicator is not set up again.
    if (found == progress_.end() || found->second.busy == busy) {
        return;
    }
    found->second.busy = busy;
    ShowProgress(id);
}

bool QtDialog::IsProgressBusy(int id) const {
    const auto found = progress_.find(id);
    return found != progress_.end() && found->second.busy;
}

void QtDialog::EnableControl(int id, bool enabled) {
    if (QWidget* widget = Control(id)) {
        widget->setEnabled(enabled);
    }
}

bool QtDialog::IsControlEnabled(int id) const {
    QWidget* widget = Control(id);
    // Qt counts a child of a disabled widget as disabled, so while the dialog itself is disabled
    // this gives false for its controls.
    return widget != nullptr && widget->isEnabled();
}

int QtDialog::FocusedControl() const {
    // This is the focus of the whole application. When it lies in another window, or on a widget
    // without an id of its own, no entry matches and kStaticId is returned.
    QWidget* focused = QApplication::focusWidget();
    for (const auto& [id, widget] : controls_) {
        if (widget == focused) {
            return id;
        }
    }
    return kStaticId;
}

bool QtDialog::HasSystemMenu() const {
    return (template_.style & kSystemMenu) != 0;
}

void QtDialog::AppendSystemMenuItem(unsigned command, const std::string& text, MenuGroup group) {
    // Recorded only: BuildBackgroundMenu makes a fresh menu from this list, so an item added later
    // appears the next time the menu opens.
    systemMenuItems_.push_back(MenuItem{command, ToQString(text), group});
}

// The menu is a child of the dialog and would live as long as it does, so a caller who is done
// with it sooner should delete it, as contextMenuEvent does.
QMenu* QtDialog::BuildBackgroundMenu() {
    auto* menu = new QMenu(this);
    // Qt then hides a separator at the very top, so a first item in MenuGroup::New gets no line
    // above it.
    menu->setSeparatorsCollapsible(true);
    for (const MenuItem& item : systemMenuItems_) {
        if (item.group == MenuGroup::New) {
            menu->addSeparator();
        }
        QAction* action = menu->addAction(item.text);
        action->setData(item.command);
    }
    return menu;
}

void QtDialog::contextMenuEvent(QContextMenuEvent* event) {
    if (systemMenuItems_.empty()) {
        event->ignore();
        return;
    }
    QMenu* menu = BuildBackgroundMenu();
    QAction* chosen = menu->exec(event->globalPos());
    // The command has to be read before the menu is deleted, because its actions go with it.
    // Afterwards the pointer is compared with null but no longer followed.
    const unsigned command = chosen != nullptr ? chosen->data().toUInt() : 0;
    delete menu;
    if (chosen != nullptr) {
        handler_.OnSysCommand(*this, command);
    }
}

void QtDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier; masking it makes both Enter keys act alike.
    // Enter with Shift, Ctrl or Alt goes straight on to QDialog.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // A focused push button takes Enter itself and never passes it here.
    QWidget* focused = focusWidget();
    if (enter && modifiers == Qt::NoModifier && qobject_cast<QPushButton*>(focused) == nullptr) {
        // Stays kStaticId when the focus is nowhere or on a widget without an id, so the handler
        // is asked in that case too.
        int id = kStaticId;
        for (const auto& [controlId, widget] : controls_) {
            if (widget == focused) {
                id = controlId;
            }
        }
        if (handler_.OnEnterKey(*this, id) == EnterKey::NextControl) {
            focusNextChild();
            event->accept();
            return;
        }
    }
    // QDialog clicks the default button on Enter and calls reject() on Esc, which this class turns
    // into a command.
    QDialog::keyPressEvent(event);
}

void QtDialog::SetIcon(int resourceId) {
    setWindowIcon(IconResource(resourceId));
}

bool QtDialog::IsMinimized() const {
    return isMinimized();
}

int QtDialog::ClientWidth() const {
    return width();
}

int QtDialog::ClientHeight() const {
    return height();
}

int QtDialog::SystemIconWidth() const {
    return style()->pixelMetric(QStyle::PM_LargeIconSize);
}

int QtDialog::SystemIconHeight() const {
    return style()->pixelMetric(QStyle::PM_LargeIconSize);
}

// Draws only from within the handler's OnPaint, while paintEvent lends its painter; at other times
// it does nothing. It fills the whole window with the background first, so a second call in the
// same paint would wipe out the first icon.
void QtDialog::DrawIcon(int resourceId, int x, int y) {
    if (painter_ == nullptr) {
        return;
    }
    painter_->fillRect(rect(), palette().window());
    IconResource(resourceId).paint(painter_, QRect(x, y, SystemIconWidth(), SystemIconHeight()));
}

void QtDialog::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter_ = &painter;
    const bool handled = handler_.OnPaint(*this);
    // Withdrawn before the local painter goes out of scope, so that a later DrawIcon cannot reach
    // a dead one.
    painter_ = nullptr;
    if (!handled) {
        QDialog::paintEvent(event);
    }
}

void QtDialog::EndDialog(int result) {
    // done() closes the window and hands over the result without calling accept() or reject(),
    // which here would merely send commands.
    done(result);
}

void QtDialog::SetWaitCursor(bool on) {
    // A repeated call with true must stop here: the widgets already carry the wait cursor, and
    // those without a cursor of their own would be recorded as having one and keep it for good.
    if (on == waitCursor_) {
        return;
    }
    waitCursor_ = on;
    if (on) {
        // Edit boxes carry a cursor of their own, which would win over the window's.
        for (QWidget* widget : widgets_) {
            if (widget->testAttribute(Qt::WA_SetCursor)) {
                ownCursors_.emplace(widget, widget->cursor());
            }
            widget->setCursor(Qt::WaitCursor);
        }
        setCursor(Qt::WaitCursor);
        return;
    }
    unsetCursor();
    // Widgets that had no cursor of their own are unset rather than given an arrow, so they follow
    // the dialog's cursor again.
    for (QWidget* widget : widgets_) {
        const auto own = ownCursors_.find(widget);
        if (own != ownCursors_.end()) {
            widget->setCursor(own->second);
        } else {
            widget->unsetCursor();
        }
    }
    // Emptied so that the next wait records the cursors afresh; emplace would keep an old entry.
    ownCursors_.clear();
}

bool QtDialog::HasWaitCursor() const {
    return waitCursor_;
}

bool QtDialog::ProcessRunEvents() {
    // Close events and keys count as user input to Qt, so they cannot be left out by
    // ExcludeUserInputEvents and still be seen: every event is processed, and the filter drops
    // the input the run does not take.
    stopAsked_ = false;
    // Reset at the start of a round but, unlike stopAsked_, not at its end, so StopByClose can
    // still be asked after this returns.
    stopByClose_ = false;
    filteringRunInput_ = true;
    // Installed on the application to see the events of all its widgets, and just for this one
    // round; outside it input reaches the widgets as usual.
    qApp->installEventFilter(this);
    // Handles what is pending and returns without waiting for more, so a run can call this between
    // pieces of work.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    filteringRunInput_ = false;
    const bool asked = stopAsked_;
    stopAsked_ = false;
    return asked;
}

bool QtDialog::eventFilter(QObject* watched, QEvent* event) {
    // Objects that are not widgets have to be let through: Qt delivers input to the native
    // window's object first, which hands it on to the widget where it is judged here.
    if (!filteringRunInput_ || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    const bool ours = widget->window() == this;
    switch (event->type()) {
        case QEvent::Close:
            if (widget != this) {
                return false;
            }
            // Ignored, or the window would go on closing.
            event->ignore();
            stopAsked_ = true;
            // Lets the caller tell the close box from a stop asked for by key or button; both set
            // stopAsked_.
            stopByClose_ = true;
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (ours && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
                stopAsked_ = true;
            }
            // Dropped whether or not it asked for a stop, and in the program's other windows too.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // Mouse presses are dropped below, so the button never goes down and its clicked
            // signal cannot come. A left release inside the kIdOk button counts as the click
            // instead, also when a child of the button receives it.
            auto* mouse = static_cast<QMouseEvent*>(event);
            QWidget* exitButton = Control(kIdOk);
            if (ours && exitButton != nullptr && mouse->button() == Qt::LeftButton &&
                (widget == exitButton || exitButton->isAncestorOf(widget)) &&
                exitButton->rect().contains(
                    exitButton->mapFrom(widget, mouse->position().toPoint()))) {
                stopAsked_ = true;
            }
            return true;
        }
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        // Dropped as well, because a button's '&' mnemonic clicks it through this event.
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            // Painting, timers, resizing and other events that are not input go on, which keeps
            // the window up to date during the run.
            return false;
    }
}

// Replaces QDialog's slot, which would close the window. Here the handler gets the command and the
// dialog stays open until EndDialog is called.
void QtDialog::accept() {
    Command(kIdOk, Notification::Clicked);
}

// Esc and, outside a run, the close box both arrive here, since QDialog's close handling calls
// reject(). If the handler does not end the dialog, it stays visible and QDialog ignores the close
// event.
void QtDialog::reject() {
    Command(kIdCancel, Notification::Clicked);
}

}  // namespace vandrel::ui::qt
