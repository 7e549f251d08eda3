#pragma once

#include <chrono>
#include <string>

#include "engine/FileSystem.h"
#include "engine/MirrorHost.h"
#include "engine/Mirroring.h"
#include "profiles/ProfileList.h"
#include "ui/Dialog.h"

namespace vandrel::ui {

// The main window (template 102): the settings of the next run in its fields, the profile
// commands, the two Browse buttons, the About item and the host of a mirroring run.
class CMirrorDlg : public Dialog, public MirrorHost {
  public:
    CMirrorDlg(Toolkit& toolkit, ProfileList& profiles, FileSystem& fileSystem,
               std::string reportPath);

    // The handlers of the command map.
    void StartMirroring();
    void OnSelectProfile();
    void OnSaveProfile();
    void OnDeleteProfile();
    void OnBrowseSource();
    void OnBrowseDestination();
    // A folder chosen through the Save-As dialog, without trailing separator; "" when cancelled.
    std::string PickFolder();

    void OnSysCommand(DialogWindow& window, unsigned command) override;
    bool OnPaint(DialogWindow& window) override;

    // The fields, as the last data exchange left them.
    const std::string& Source() const { return source_; }
    const std::string& Destination() const { return destination_; }
    int SkipSubfolders() const { return skipSubfolders_; }
    int CaseSensitive() const { return caseSensitive_; }
    int CompareSize() const { return compareSize_; }
    int ReportMode() const { return reportMode_; }
    const std::string& ProfileText() const { return profileText_; }
    bool IsRunning() const { return running_; }
    Mirroring& Run() { return mirroring_; }

    // MirrorHost: the engine's view of this window.
    MirrorSettings ReadControls() override;
    MessageResult ShowMessage(const std::string& text, MessageStyle style) override;
    void SetProgressRange(std::int64_t upper) override;
    void StepProgress() override;
    void SetProgressPosition(std::int64_t position) override;
    void EnableRunControls(bool enabled) override;
    void KeepAlive() override;

  protected:
    std::vector<Binding> Bindings() override;
    void OnInitDialog() override;
    void OnControlCommand(int id, Notification notification) override;
    // Esc and the close box are refused while a run is going on.
    void OnOK() override;
    void OnCancel() override;

  private:
    void BrowseInto(std::string& field);
    void SelectProfileItem(int index);
    int ProfileSelection() const;
    void LoadProfile(const MirrorProfile& profile);

    ProfileList& profiles_;
    // Fields in the order of the data exchange.
    std::string source_;
    std::string destination_;
    int skipSubfolders_ = 0;
    int caseSensitive_ = 0;
    int compareSize_ = 0;
    std::string profileText_;
    int reportMode_ = 1;
    int icon_;

    Mirroring mirroring_;
    bool running_ = false;
    std::chrono::steady_clock::time_point lastRepaint_{};
};

}  // namespace vandrel::ui
