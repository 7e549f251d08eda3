#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/MirrorHost.h"
#include "engine/Mirroring.h"
#include "profiles/ProfileList.h"
#include "report/ReportListener.h"
#include "ui/Dialog.h"
#include "ui/ProfileSaver.h"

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
    // 除外...: the patterns of the settings in the window, in their small dialog.
    void OnExclusions();
    // The system menu's undo item: takes back the last run of the destination in the field after
    // a question naming it, the window locked as during a run, then a box with the result.
    void OnUndoLastRun();
    // The system menu's list of the destination's runs, newest first, in a box.
    void OnListRuns();
    // A folder chosen through the Save-As dialog, without trailing separator; "" when cancelled.
    // The dialog opens at `field`'s folder, or its nearest existing parent. A chosen folder that
    // does not exist is created when the user says yes; no returns to the dialog (with the typed
    // name, unless it was a path).
    std::string PickFolder(const std::string& field = std::string());

    // Where 保存 and 削除 write the profile list at once; without one (the program folder is
    // unknown) they change the list in memory only.
    void SetProfileSaver(const ProfileSaver* saver) { saver_ = saver; }
    // The process is asked to end (Toolkit::SessionEndHandler): saves the profiles without a
    // box, asks a run to stop and closes the window when no run is left. True when the window
    // closed now, false while a run is still stopping.
    bool OnSessionEnd();
    bool SessionEnding() const { return sessionEnding_; }

    // Enter in a field moves on instead of closing the window (and losing what was typed);
    // only 終了 itself, clicked or with the focus, closes it. During a run Enter asks to stop.
    EnterKey OnEnterKey(DialogWindow& window, int id) override;
    void OnSysCommand(DialogWindow& window, unsigned command) override;
    bool OnPaint(DialogWindow& window) override;

    // The fields, as the last data exchange left them.
    const std::string& Source() const { return source_; }
    const std::string& Destination() const { return destination_; }
    int SkipSubfolders() const { return skipSubfolders_; }
    int CaseSensitive() const { return caseSensitive_; }
    int CompareSize() const { return compareSize_; }
    int ReportMode() const { return reportMode_; }
    int ConfirmPlanFirst() const { return confirmPlan_; }
    const std::string& ProfileText() const { return profileText_; }
    const std::vector<std::string>& Exclusions() const { return exclusions_; }
    bool IsRunning() const { return running_; }
    Mirroring& Run() { return mirroring_; }

    // MirrorHost: the engine's view of this window.
    MirrorSettings ReadControls() override;
    ExclusionSettings ReadExclusions() override;
    MessageResult ShowMessage(const std::string& text, MessageStyle style) override;
    void SetProgressRange(std::int64_t upper) override;
    void SetProgressPosition(std::int64_t position) override;
    void EnableRunControls(bool enabled) override;
    void KeepAlive() override;
    bool StopRequested() override;
    void SetProgressBusy(bool busy) override;
    void ShowSummary(const std::string& text) override;
    // With 実行前に確認する on: the plan in its dialog, true for 実行.
    bool ConfirmPlan(const PlanPreview& preview) override;
    // The two lines and the counts, the first failures behind 詳細.
    void ShowRunSummary(const RunSummary& summary) override;

  protected:
    std::vector<Binding> Bindings() override;
    void OnInitDialog() override;
    void OnControlCommand(int id, Notification notification) override;
    // Esc, the close box and 終了 during a run reach AskToStop instead.
    void OnOK() override;
    void OnCancel() override;

  private:
    void BrowseInto(std::string& field);
    bool FolderExists(const std::string& path) const;
    // Creates `folder` and its missing parents; false (with a box) when that failed.
    bool CreateChosenFolder(const std::string& folder);
    void SelectProfileItem(int index);
    int ProfileSelection() const;
    void LoadProfile(const MirrorProfile& profile);
    // The stop question of a run; Yes makes StopRequested() true, and closes the window after
    // the run when the close box asked.
    void AskToStop(bool closeAfter = false);
    // The profile list to Vandrel.ini now; false when it did not all reach the file.
    bool SaveProfilesNow();
    // A box, or its default answer without a box while the session ends.
    MessageResult Box(const std::string& text, MessageStyle style);

    ProfileList& profiles_;
    FileSystem& fileSystem_;
    // Fields in the order of the data exchange.
    std::string source_;
    std::string destination_;
    int skipSubfolders_ = 0;
    int caseSensitive_ = 0;
    int compareSize_ = 0;
    int copyOlder_ = 0;  // the selected profile's; no control shows it
    int versions_ = 1;   // likewise
    int keepDays_ = 30;
    std::string profileText_;
    int reportMode_ = 1;
    int confirmPlan_ = 0;
    // Not a control of the window: set in its dialog, and kept with the profile. A new
    // profile starts with the ready list.
    std::vector<std::string> exclusions_;
    int deleteExcluded_ = 0;
    int icon_;

    ReportListener report_;
    Mirroring mirroring_;
    bool running_ = false;
    bool undoing_ = false;  // the run in progress is an undo
    // Read by the engine, possibly on its copying threads.
    std::atomic<bool> stopRequested_{false};
    bool sessionEnding_ = false;
    bool closeAfterRun_ = false;
    const ProfileSaver* saver_ = nullptr;
    std::chrono::steady_clock::time_point lastRepaint_{};
    // The window's own thread: the only one on which the run's events are processed.
    std::thread::id windowThread_;
};

}  // namespace vandrel::ui
