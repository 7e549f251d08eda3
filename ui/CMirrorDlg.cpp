/*
 * Runs the main window: it moves settings between the controls, the fields and the stored
 * profiles, and it hosts mirroring and undo runs on the window's own thread. UpdateData(true)
 * brings the controls into the fields and UpdateData(false) writes them back, so a handler reads
 * first, changes fields, then writes. A mirroring run is one blocking call into mirroring_, which
 * comes back through the MirrorHost methods; an undo works the same way through UndoProgress.
 * KeepAlive processes window events in the middle of such a call, so handlers can be entered while
 * a run is under way, and running_, stopRequested_, sessionEnding_ and closeAfterRun_ decide what
 * they may do. Closing during a run is only noted, and the code after the run ends the dialog.
 */
#include "ui/CMirrorDlg.h"

#include <ctime>
#include <functional>
#include <initializer_list>
#include <utility>

#include "base/PathText.h"
#include "engine/Messages.h"
#include "engine/RunJournal.h"
#include "engine/RunUndo.h"
#include "report/SummaryText.h"
#include "ui/CAboutDlg.h"
#include "ui/CExclusionDlg.h"
#include "ui/CPlanPreviewDlg.h"
#include "ui/CProfileNameDlg.h"
#include "ui/FolderChoice.h"
#include "ui/Templates.h"
#include "ui/UiTexts.h"

namespace vandrel::ui {

namespace {

// Paint events are taken at most this often during a run: often enough for a moving bar,
// rarely enough to cost nothing next to the file operations.
constexpr std::chrono::milliseconds kRepaintInterval{30};

// The most runs and failed entries a box lists.
constexpr std::size_t kListedInBox = 20;

// `text` with each "%s" replaced by the next of `values`.
std::string Filled(std::string text, std::initializer_list<std::string> values) {
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, value);
        // The search goes on behind the inserted value, so a "%s" inside a path or reason is not
        // taken for a placeholder. Surplus values are dropped, and surplus placeholders stay in
        // the text.
        at += value.size();
    }
    return text;
}

// The undo's entries on the window: the bar steps, the window stays painted, and the failures
// are kept for the result box.
class UndoProgress final : public UndoListener {
  public:
    UndoProgress(std::function<void()> step, std::function<bool()> stop)
        : step_(std::move(step)), stop_(std::move(stop)) {}
    void OnEntry(const UndoEntry& entry) override {
        if (entry.failed) {
            failed.push_back(entry.path + "（" + entry.reason + "）");
        }
        // Steps for failed entries too: the bar's range is the number of entries, not of
        // successes.
        step_();
    }
    bool StopRequested() override { return stop_(); }
    // Read by OnUndoLastRun once Execute has returned.
    std::vector<std::string> failed;

  private:
    std::function<void()> step_;
    std::function<bool()> stop_;
};

}  // namespace

CMirrorDlg::CMirrorDlg(Toolkit& toolkit, ProfileList& profiles, FileSystem& fileSystem,
                       std::string reportPath)
    : Dialog(toolkit, MainTemplate()),
      profiles_(profiles),
      fileSystem_(fileSystem),
      exclusions_(CExclusionDlg::ReadyList()),
      icon_(kMainIconId),
      report_(std::move(reportPath),
              [&fileSystem](const std::string& path) { return fileSystem.EntryIdentity(path); }),
      mirroring_(fileSystem, *this) {
    // report_ is declared before mirroring_ in the class, so it is built first and destroyed last,
    // and the listener outlives the object that calls it. Keep that order.
    mirroring_.AddListener(report_);
}

// Fields without a control (exclusions_, deleteExcluded_, copyOlder_, versions_, keepDays_) are
// missing here on purpose: UpdateData does not touch them, and they change through LoadProfile or
// the exclusion dialog. A new control needs an entry here as well as a line in LoadProfile and
// OnSaveProfile if profiles are to keep it.
std::vector<Binding> CMirrorDlg::Bindings() {
    return {
        Binding{kSourceEdit, BindingKind::Text, &source_},
        Binding{kDestinationEdit, BindingKind::Text, &destination_},
        Binding{kSkipSubfoldersCheck, BindingKind::Check, nullptr, &skipSubfolders_},
        Binding{kCaseSensitiveCheck, BindingKind::Check, nullptr, &caseSensitive_},
        Binding{kCompareSizeCheck, BindingKind::Check, nullptr, &compareSize_},
        Binding{kProfileBox, BindingKind::ListText, &profileText_},
        Binding{kNoReportRadio, BindingKind::RadioGroup, nullptr, &reportMode_},
        Binding{kConfirmPlanCheck, BindingKind::Check, nullptr, &confirmPlan_},
    };
}

void CMirrorDlg::OnInitDialog() {
    DialogWindow& window = *Window();
    if (window.HasSystemMenu()) {
        const std::string about = LoadStringResource(kAboutMenuStringId);
        if (!about.empty()) {
            window.AppendSystemMenuItem(kAboutCommand, about, DialogWindow::MenuGroup::New);
        }
        window.AppendSystemMenuItem(kUndoCommand, texts::kUndoMenuItem,
                                    DialogWindow::MenuGroup::New);
        window.AppendSystemMenuItem(kRunsCommand, texts::kRunsMenuItem,
                                    DialogWindow::MenuGroup::Same);
    }
    window.SetIcon(icon_);
    window.SetProgressStep(kProgressBar, 1);
    window.SetProgressPosition(kProgressBar, 0);
    // The untitled entry takes index 0, so list item n stands for element n - 1 of profiles_. The
    // other methods count on this, and both lists must therefore change together and in the same
    // order.
    window.AddListItem(kProfileBox, texts::kUntitled);
    window.SetListSelection(kProfileBox, 0);
    skipSubfolders_ = 0;
    compareSize_ = 0;
    caseSensitive_ = 0;
    for (const MirrorProfile& profile : profiles_) {
        window.AddListItem(kProfileBox, profile.name);
    }
    UpdateData(false);
}

void CMirrorDlg::OnControlCommand(int id, Notification notification) {
    // KeepAlive lets clicks through in the middle of a run. Dropping them here keeps a second run
    // from starting inside the first and the profile settings from changing under it.
    if (running_) {
        return;
    }
    if (notification == Notification::SelectionChanged) {
        if (id == kProfileBox) {
            OnSelectProfile();
        }
        return;
    }
    switch (id) {
        case kSourceBrowseButton:
            OnBrowseSource();
            break;
        case kStartButton:
            StartMirroring();
            break;
        case kDestinationBrowseButton:
            OnBrowseDestination();
            break;
        case kSaveProfileButton:
            OnSaveProfile();
            break;
        case kDeleteProfileButton:
            OnDeleteProfile();
            break;
        case kExclusionButton:
            OnExclusions();
            break;
        default:
            break;
    }
}

void CMirrorDlg::OnOK() {
    if (running_) {
        AskToStop();
    } else {
        Dialog::OnOK();
    }
}

void CMirrorDlg::OnCancel() {
    if (running_) {
        AskToStop();
    } else {
        Dialog::OnCancel();
    }
}

// Ignored once a stop is pending, so the question is not put twice. The run's work on this thread
// waits while the box is open; after a No it simply goes on.
void CMirrorDlg::AskToStop(bool closeAfter) {
    if (stopRequested_ || sessionEnding_) {
        return;
    }
    if (Box(undoing_ ? texts::kUndoStopQuestion : messages::kStopQuestion,
            MessageStyle::YesNoQuestion) == MessageResult::Yes) {
        stopRequested_ = true;
        // The profiles are saved as the window closes, as after any close.
        closeAfterRun_ = closeAfterRun_ || closeAfter;
    }
}

bool CMirrorDlg::StopRequested() {
    return stopRequested_;
}

MessageResult CMirrorDlg::Box(const std::string& text, MessageStyle style) {
    if (!sessionEnding_) {
        return MessageBox(text, style);
    }
    // The refusing answers: OnDeleteProfile goes on only with Ok and OnUndoLastRun only with Yes,
    // so neither changes anything while the session ends.
    switch (style) {
        case MessageStyle::Question:
            return MessageResult::Cancel;
        case MessageStyle::YesNoWarning:
        case MessageStyle::YesNoQuestion:
            return MessageResult::No;
        default:
            return MessageResult::Ok;
    }
}

bool CMirrorDlg::SaveProfilesNow() {
    return saver_ == nullptr ||
           saver_->Save(profiles_, Window(),
                        sessionEnding_ ? ProfileSaver::Boxes::Silent : ProfileSaver::Boxes::Shown);
}

bool CMirrorDlg::OnSessionEnd() {
    // Set before saving, because SaveProfilesNow picks the silent mode by this flag. It is never
    // reset, and handlers waiting in a nested dialog test it when they get control back.
    sessionEnding_ = true;
    SaveProfilesNow();
    if (running_) {
        // The run is still on the call stack below this call, so the dialog cannot be ended here.
        // The run sees the stop request, unwinds, and the code behind it ends the dialog because
        // of closeAfterRun_.
        stopRequested_ = true;
        closeAfterRun_ = true;
        return false;
    }
    EndDialog(kIdCancel);
    return true;
}

EnterKey CMirrorDlg::OnEnterKey(DialogWindow& window, int id) {
    (void)window;
    (void)id;
    return running_ ? EnterKey::PressDefaultButton : EnterKey::NextControl;
}

void CMirrorDlg::OnSysCommand(DialogWindow& window, unsigned command) {
    (void)window;
    if (running_ || sessionEnding_) {
        return;
    }
    // Windows uses the low four bits of a system command itself, so they are masked off before
    // comparing. The command ids of the added items must therefore have those bits clear.
    switch (command & 0xFFF0u) {
        case kAboutCommand: {
            CAboutDlg about(GetToolkit());
            about.DoModal(Window());
            break;
        }
        case kUndoCommand:
            OnUndoLastRun();
            break;
        case kRunsCommand:
            OnListRuns();
            break;
        default:
            break;
    }
}

void CMirrorDlg::OnUndoLastRun() {
    // Takes the destination as it stands in the edit field now, which may differ from the selected
    // profile's.
    UpdateData(true);
    if (destination_.empty()) {
        Box(messages::kSelectFolders, MessageStyle::Plain);
        return;
    }
    RunUndo undo(fileSystem_, destination_);
    // Execute is reached only when this succeeded and the question was answered with Yes. Having
    // nothing to undo is shown as information, other results as a plain message.
    const UndoOutcome prepared = undo.Prepare();
    if (prepared.status != UndoOutcome::Status::Done) {
        Box(prepared.message, prepared.status == UndoOutcome::Status::NothingToUndo
                                  ? MessageStyle::Information
                                  : MessageStyle::Plain);
        return;
    }
    const RunJournal& target = undo.Target();
    const std::string when = RunJournal::StampText(target.stamp);
    std::string question = when;
    // The last run may itself have been an undo; the question then also gives the time of the run
    // it took back.
    if (!target.undoOf.empty()) {
        question += Filled(texts::kUndoOfUndo, {RunJournal::StampText(target.undoOf)});
    }
    question +=
        texts::kUndoQuestionBegin + RunJournal::CountsText(target.counts) + texts::kUndoQuestionEnd;
    if (Box(question, MessageStyle::YesNoWarning) != MessageResult::Yes) {
        return;
    }

    // As during a run: the buttons locked, the bar moving, the window painted.
    windowThread_ = std::this_thread::get_id();
    // Must be set before EnableRunControls below, whose KeepAlive already processes events: from
    // then on button clicks are refused and closing turns into the stop question.
    running_ = true;
    // Makes AskToStop word its question for an undo.
    undoing_ = true;
    // A request left over from an earlier run would stop this one at its first check.
    stopRequested_ = false;
    Window()->SetWaitCursor(true);
    EnableRunControls(false);
    // One step per entry: 50 entries give a range of 50, and each OnEntry moves the bar by 1.
    Window()->SetProgressRange(kProgressBar, static_cast<std::int64_t>(undo.EntryCount()));
    Window()->SetProgressPosition(kProgressBar, 0);
    UndoProgress progress(
        [this] {
            Window()->StepProgress(kProgressBar);
            KeepAlive();
        },
        [this] { return stopRequested_.load(); });
    const UndoOutcome outcome =
        undo.Execute(progress, false, static_cast<std::int64_t>(std::time(nullptr)));
    // The bar is filled even after a stop or a failure; the box below tells the outcome.
    Window()->SetProgressPosition(kProgressBar, Window()->ProgressUpper(kProgressBar));
    // Still inside running_, since this call processes events once more. A close confirmed at this
    // point sets closeAfterRun_, which is tested at the end.
    EnableRunControls(true);
    Window()->SetWaitCursor(false);
    running_ = false;
    undoing_ = false;

    if (outcome.status != UndoOutcome::Status::Done) {
        Box(outcome.message, MessageStyle::Plain);
    } else {
        std::string text =
            outcome.stopped ? std::string(texts::kUndoStopped) : when + texts::kUndoDone;
        text += "\n" + Filled(texts::kUndoCounts,
                              {std::to_string(outcome.moved), std::to_string(outcome.failures)});
        if (!outcome.message.empty()) {
            text += "\n" + outcome.message;
        }
        if (!progress.failed.empty()) {
            text += std::string("\n\n") + texts::kUndoFailedEntries;
            // With 23 failures the box lists the first 20, and the line after them gets 3 as the
            // number left out.
            for (std::size_t i = 0; i < progress.failed.size() && i < kListedInBox; ++i) {
                text += "\n" + progress.failed[i];
            }
            if (progress.failed.size() > kListedInBox) {
                text += "\n" + Filled(texts::kMoreRuns,
                                      {std::to_string(progress.failed.size() - kListedInBox)});
            }
        }
        // A partial success is not shown as information: one failed entry, a stop or an extra
        // message is enough for the plain style.
        const bool clean = outcome.failures == 0 && outcome.message.empty() && !outcome.stopped;
        Box(text, clean ? MessageStyle::Information : MessageStyle::Plain);
    }
    // Tested after the result box, so the user sees the result before the window goes.
    if (closeAfterRun_) {
        EndDialog(kIdCancel);
    }
}

void CMirrorDlg::OnListRuns() {
    UpdateData(true);
    if (destination_.empty()) {
        Box(messages::kSelectFolders, MessageStyle::Plain);
        return;
    }
    std::vector<RunRecord> runs;
    std::string problem;
    // An unreadable list and an empty one are told apart: the first shows the problem, the second
    // says there are no runs.
    if (!ListRuns(fileSystem_, destination_, runs, problem)) {
        Box(problem, MessageStyle::Plain);
        return;
    }
    if (runs.empty()) {
        Box(texts::kNoRuns, MessageStyle::Information);
        return;
    }
    std::string text = texts::kRunsHeading;
    for (std::size_t i = 0; i < runs.size() && i < kListedInBox; ++i) {
        text += "\n" + RunLine(runs[i]);
    }
    if (runs.size() > kListedInBox) {
        text += "\n" + Filled(texts::kMoreRuns, {std::to_string(runs.size() - kListedInBox)});
    }
    Box(text, MessageStyle::Information);
}

// Draws only the minimized window; false leaves the painting to the caller.
bool CMirrorDlg::OnPaint(DialogWindow& window) {
    if (!window.IsMinimized()) {
        return false;
    }
    // Centres the icon, an odd remainder rounding up: a client width of 37 and an icon of 32 give
    // (37 - 32 + 1) / 2 = 3, a width of 36 gives 2.
    const int x = (window.ClientWidth() - window.SystemIconWidth() + 1) / 2;
    const int y = (window.ClientHeight() - window.SystemIconHeight() + 1) / 2;
    window.DrawIcon(icon_, x, y);
    return true;
}

int CMirrorDlg::ProfileSelection() const {
    return Window()->GetListSelection(kProfileBox);
}

void CMirrorDlg::SelectProfileItem(int index) {
    Window()->SetListSelection(kProfileBox, index);
}

// Fills the fields only; the caller has to follow with UpdateData(false) to show them. The
// profile's name is not taken over.
void CMirrorDlg::LoadProfile(const MirrorProfile& profile) {
    source_ = profile.source;
    destination_ = profile.destination;
    caseSensitive_ = profile.caseSensitive;
    skipSubfolders_ = profile.skipSubfolders;
    compareSize_ = profile.compareSize;
    reportMode_ = profile.reportMode;
    exclusions_ = profile.exclusions;
    deleteExcluded_ = profile.deleteExcluded;
    copyOlder_ = profile.copyOlder;
    confirmPlan_ = profile.confirmPlan;
    versions_ = profile.versions;
    keepDays_ = profile.keepDays;
}

void CMirrorDlg::OnSelectProfile() {
    // LoadProfile overwrites the bound fields except profileText_, so this read serves to bring
    // that one up to date before UpdateData(false) writes it back.
    UpdateData(true);
    const int selection = ProfileSelection();
    // Used as it is for the untitled entry and when no profile is found, so the window falls back
    // to the defaults with the ready exclusion list.
    MirrorProfile profile;
    profile.exclusions = CExclusionDlg::ReadyList();
    if (selection > 0) {
        if (const MirrorProfile* stored =
                profiles_.ElementAt(static_cast<std::size_t>(selection - 1))) {
            profile = *stored;
        }
    }
    LoadProfile(profile);
    UpdateData(false);
    // The exchange also covers the list's text, so the selection is set again by index, here and
    // in the other handlers that write the controls.
    SelectProfileItem(selection);
}

void CMirrorDlg::OnSaveProfile() {
    UpdateData(true);
    const int selection = ProfileSelection();
    MirrorProfile profile;
    profile.destination = destination_;
    profile.source = source_;
    profile.caseSensitive = caseSensitive_;
    profile.skipSubfolders = skipSubfolders_;
    profile.compareSize = compareSize_;
    profile.reportMode = reportMode_;
    profile.exclusions = exclusions_;
    profile.deleteExcluded = deleteExcluded_;
    profile.copyOlder = copyOlder_;
    profile.confirmPlan = confirmPlan_;
    profile.versions = versions_;
    profile.keepDays = keepDays_;
    // A selected profile is overwritten in place and keeps its name. With the untitled entry, or
    // nothing selected, a name is asked for and a new profile is added.
    if (selection > 0) {
        profile.name = Window()->ListItemText(kProfileBox, selection);
        // The settings file keeps a value on one line: a line break would be lost or refused.
        if (!ProfileFitsOneLine(profile)) {
            Box(texts::kLineBreakRefused, MessageStyle::Plain);
            return;
        }
        profiles_.SetAt(static_cast<std::size_t>(selection - 1), profile);
    } else {
        CProfileNameDlg nameDialog(GetToolkit());
        if (nameDialog.DoModal(Window()) != kIdOk || sessionEnding_) {
            return;
        }
        profile.name = nameDialog.Name();
        if (!ProfileFitsOneLine(profile)) {
            Box(texts::kLineBreakRefused, MessageStyle::Plain);
            return;
        }
        // Names are compared exactly, so two that differ only in case may coexist. The check comes
        // before either list is touched, and a refusal leaves both as they were.
        for (const MirrorProfile& stored : profiles_) {
            if (stored.name == profile.name) {
                Box(texts::kDuplicateName, MessageStyle::Information);
                return;
            }
        }
        // Added to the end of the window's list and of profiles_ together, to keep item n at
        // element n - 1.
        const int index = Window()->AddListItem(kProfileBox, profile.name);
        profiles_.AddTail(profile);
        SelectProfileItem(index);
    }
    // Saved means on disk: a box says so only when the file holds it.
    if (SaveProfilesNow()) {
        Box(texts::kSaved, MessageStyle::Information);
    }
}

void CMirrorDlg::OnDeleteProfile() {
    UpdateData(true);
    const int selection = ProfileSelection();
    // The untitled entry stands for no stored profile and cannot be deleted.
    if (selection <= 0) {
        return;
    }
    const std::string question = std::string(texts::kDeleteQuestionBegin) +
                                 Window()->ListItemText(kProfileBox, selection) +
                                 texts::kDeleteQuestionEnd;
    int reselect = selection;
    if (Box(question, MessageStyle::Question) == MessageResult::Ok) {
        profiles_.RemoveAt(static_cast<std::size_t>(selection - 1));
        Window()->DeleteListItem(kProfileBox, selection);
        // The entry before the deleted one is selected: deleting item 3 selects item 2, and
        // deleting item 1 selects the untitled entry, which resets the fields to the defaults.
        reselect = selection - 1;
        SelectProfileItem(reselect);
        // Reads the selection from the list, so it has to follow SelectProfileItem.
        OnSelectProfile();
        if (SaveProfilesNow()) {
            Box(texts::kDeleted, MessageStyle::Information);
        }
    } else {
        Box(texts::kCancelled, MessageStyle::Information);
    }
    UpdateData(false);
    SelectProfileItem(reselect);
}

bool CMirrorDlg::FolderExists(const std::string& path) const {
    // A link to a folder is one to the user, who sees it as one in the dialog.
    const std::uint32_t attributes = fileSystem_.GetAttributes(path);
    // The invalid mark is ruled out first, since testing its bits as attributes would mean
    // nothing.
    return attributes != kAttributesInvalid &&
           (attributes & (kAttributeDirectory | kAttributeReparsePoint)) != 0;
}

bool CMirrorDlg::CreateChosenFolder(const std::string& folder) {
    const auto exists = [this](const std::string& path) { return FolderExists(path); };
    // Stops at the first folder that cannot be created; those made before it stay. The box names
    // the whole chosen folder, not the part that failed.
    for (const std::string& missing : MissingFolders(folder, kPathSeparator, exists)) {
        if (!fileSystem_.CreateDirectory(missing)) {
            Box(std::string(texts::kFolderNotCreatedBegin) + folder + texts::kFolderNotCreatedEnd,
                MessageStyle::Plain);
            return false;
        }
    }
    return true;
}

std::string CMirrorDlg::PickFolder(const std::string& field) {
    SaveAsRequest request;
    request.fileName = texts::kPickFolderFileName;
    request.title = texts::kPickFolderTitle;
    request.hideReadOnly = true;
    request.initialFolder = OpeningFolder(
        field, kPathSeparator, [this](const std::string& path) { return FolderExists(path); });
    // Left with a folder that exists or was just created, or with "" on cancel or session end. A
    // No and a failed creation both lead back to the dialog.
    for (;;) {
        const std::optional<SaveAsAnswer> answer = GetToolkit().SaveAsDialog(Window(), request);
        if (!answer || sessionEnding_) {
            return std::string();
        }
        const std::string folder =
            ChosenFolder(answer->folder, answer->typed, texts::kPickFolderFileName, kPathSeparator);
        // A typing mistake would otherwise be taken, and the run fail on it later.
        if (FolderExists(folder)) {
            return folder;
        }
        const std::string question =
            std::string(texts::kCreateFolderBegin) + folder + texts::kCreateFolderEnd;
        if (Box(question, MessageStyle::YesNoQuestion) == MessageResult::Yes &&
            CreateChosenFolder(folder)) {
            return folder;
        }
        // Box answers No without asking while the session ends; without this test the dialog would
        // open once more.
        if (sessionEnding_) {
            return std::string();
        }
        // Back to the dialog as the user left it, to mend what was typed. A path in the name box
        // would open Windows' dialog at that path's folder, elsewhere when it does not exist.
        request.initialFolder = answer->folder;
        // With '\' as separator a '/' counts too, as Windows accepts both. A typed "new\photos" is
        // replaced by the standard name, while "photos" is offered again.
        const bool path =
            answer->typed.find_first_of(kPathSeparator == '\\' ? "\\/" : "/") != std::string::npos;
        request.fileName = path ? std::string(texts::kPickFolderFileName) : answer->typed;
    }
}

// `field` is source_ or destination_ itself. The controls are read first because UpdateData(false)
// rewrites them all, and unsaved typing in the other fields would be lost. An empty answer means
// cancelled and keeps the old path.
void CMirrorDlg::BrowseInto(std::string& field) {
    UpdateData(true);
    const int selection = ProfileSelection();
    const std::string folder = PickFolder(field);
    if (!folder.empty()) {
        field = folder;
    }
    UpdateData(false);
    SelectProfileItem(selection);
}

void CMirrorDlg::OnBrowseSource() {
    BrowseInto(source_);
}

void CMirrorDlg::OnBrowseDestination() {
    BrowseInto(destination_);
}

void CMirrorDlg::StartMirroring() {
    // KeepAlive compares against this id and does nothing on other threads, so it must be set
    // before the engine's first callback.
    windowThread_ = std::this_thread::get_id();
    running_ = true;
    stopRequested_ = false;
    Window()->SetWaitCursor(true);
    mirroring_.StartMirroring();
    // Switched off here whatever way the run ended, since ConfirmPlan turns the cursor on again
    // after its dialog.
    Window()->SetWaitCursor(false);
    Window()->SetProgressBusy(kProgressBar, false);
    running_ = false;
    if (closeAfterRun_) {
        EndDialog(kIdCancel);
    }
}

void CMirrorDlg::OnExclusions() {
    CExclusionDlg dialog(GetToolkit(), exclusions_);
    if (dialog.DoModal(Window()) == kIdOk && !sessionEnding_) {
        // Changes the settings in the window only; the stored profile follows when it is saved.
        exclusions_ = dialog.Patterns();
    }
}

// Needs no UpdateData, as neither value has a control in this window.
ExclusionSettings CMirrorDlg::ReadExclusions() {
    return ExclusionSettings{
        exclusions_, deleteExcluded_ != 0 ? ExcludedEntries::Deleted : ExcludedEntries::Kept};
}

MirrorSettings CMirrorDlg::ReadControls() {
    UpdateData(true);
    MirrorSettings settings;
    settings.source = source_;
    settings.destination = destination_;
    // Filled by position, so the order must match the members of MirrorOptions. These are all int
    // fields, and swapping two would hardly be noticed by the compiler.
    settings.options = MirrorOptions{skipSubfolders_, caseSensitive_, compareSize_, reportMode_,
                                     copyOlder_,      versions_,      keepDays_};
    return settings;
}

MessageResult CMirrorDlg::ShowMessage(const std::string& text, MessageStyle style) {
    return Box(text, style);
}

void CMirrorDlg::ShowSummary(const std::string& text) {
    // The run is over: the summary box is no longer waited for.
    Window()->SetWaitCursor(false);
    Box(text, MessageStyle::Information);
}

bool CMirrorDlg::ConfirmPlan(const PlanPreview& preview) {
    if (confirmPlan_ == 0) {
        return true;
    }
    if (sessionEnding_) {
        return false;
    }
    // Listing a plan kept in a temporary file takes a moment: the window stays painted, and a
    // stop asked for meanwhile ends the run here.
    std::vector<PreviewEntry> entries = preview.List(CPlanPreviewDlg::kMaxLines, [this] {
        // Events come before the test, so a stop confirmed in this very call ends the listing at
        // once.
        KeepAlive();
        return !stopRequested_ && !sessionEnding_;
    });
    // A listing cut short may be incomplete and must not be offered for confirmation.
    if (stopRequested_ || sessionEnding_) {
        return false;
    }
    CPlanPreviewDlg dialog(GetToolkit(), preview, std::move(entries));
    Window()->SetWaitCursor(false);
    // A session end during the dialog counts as a refusal, even if it was closed with OK.
    const bool run = dialog.DoModal(Window()) == kIdOk && !sessionEnding_;
    Window()->SetWaitCursor(true);
    return run;
}

void CMirrorDlg::ShowRunSummary(const RunSummary& summary) {
    Window()->SetWaitCursor(false);
    // The details box goes straight to the toolkit and not through Box, so the session test has to
    // be made here.
    if (sessionEnding_) {
        return;
    }
    const std::string text = summary.text + "\r\n" + report::CountsLine(summary);
    GetToolkit().DetailsBox(Window(), text, report::FailureDetails(summary));
}

void CMirrorDlg::SetProgressBusy(bool busy) {
    Window()->SetProgressBusy(kProgressBar, busy);
    // Clearing the time lifts the repaint limit, so the changed bar shows at once.
    lastRepaint_ = {};
    KeepAlive();
}

void CMirrorDlg::SetProgressRange(std::int64_t upper) {
    Window()->SetProgressRange(kProgressBar, upper);
}

void CMirrorDlg::SetProgressPosition(std::int64_t position) {
    Window()->SetProgressPosition(kProgressBar, position);
}

// Locks just the start and Browse buttons; clicks on the others are dropped by OnControlCommand
// while running_ is set.
void CMirrorDlg::EnableRunControls(bool enabled) {
    Window()->EnableControl(kStartButton, enabled);
    Window()->EnableControl(kSourceBrowseButton, enabled);
    Window()->EnableControl(kDestinationBrowseButton, enabled);
    // The locked buttons must show as locked before the run takes the thread.
    lastRepaint_ = {};
    KeepAlive();
}

void CMirrorDlg::KeepAlive() {
    // A call from another thread (a copy's progress) cannot touch the window.
    if (std::this_thread::get_id() != windowThread_) {
        return;
    }
    // Only the window's thread gets this far, so lastRepaint_ needs no lock.
    const auto now = std::chrono::steady_clock::now();
    // A call 10 ms after the last repaint returns here; one after 30 ms or more goes on.
    if (now - lastRepaint_ < kRepaintInterval) {
        return;
    }
    lastRepaint_ = now;
    // True means the user asked to stop. StopByClose tells whether that came from closing the
    // window, in which case a Yes also closes it after the run.
    if (Window()->ProcessRunEvents()) {
        AskToStop(Window()->StopByClose());
    }
}

}  // namespace vandrel::ui
