#include "ui/CMirrorDlg.h"

#include <utility>

#include "base/PathText.h"
#include "ui/CAboutDlg.h"
#include "ui/CProfileNameDlg.h"
#include "ui/Templates.h"
#include "ui/UiTexts.h"

namespace vandrel::ui {

namespace {

// Paint events are taken at most this often during a run: often enough for a moving bar,
// rarely enough to cost nothing next to the file operations.
constexpr std::chrono::milliseconds kRepaintInterval{30};

}  // namespace

CMirrorDlg::CMirrorDlg(Toolkit& toolkit, ProfileList& profiles, FileSystem& fileSystem,
                       std::string reportPath)
    : Dialog(toolkit, MainTemplate()),
      profiles_(profiles),
      icon_(kMainIconId),
      mirroring_(fileSystem, *this, std::move(reportPath)) {}

std::vector<Binding> CMirrorDlg::Bindings() {
    return {
        Binding{kSourceEdit, BindingKind::Text, &source_},
        Binding{kDestinationEdit, BindingKind::Text, &destination_},
        Binding{kSkipSubfoldersCheck, BindingKind::Check, nullptr, &skipSubfolders_},
        Binding{kCaseSensitiveCheck, BindingKind::Check, nullptr, &caseSensitive_},
        Binding{kCompareSizeCheck, BindingKind::Check, nullptr, &compareSize_},
        Binding{kProfileBox, BindingKind::ListText, &profileText_},
        Binding{kNoReportRadio, BindingKind::RadioGroup, nullptr, &reportMode_},
    };
}

void CMirrorDlg::OnInitDialog() {
    DialogWindow& window = *Window();
    if (window.HasSystemMenu()) {
        const std::string about = LoadStringResource(kAboutMenuStringId);
        if (!about.empty()) {
            window.AppendSystemMenuItem(kAboutCommand, about);
        }
    }
    window.SetIcon(icon_);
    window.SetProgressStep(kProgressBar, 1);
    window.SetProgressPosition(kProgressBar, 0);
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
        default:
            break;
    }
}

void CMirrorDlg::OnOK() {
    if (!running_) {
        Dialog::OnOK();
    }
}

void CMirrorDlg::OnCancel() {
    if (!running_) {
        Dialog::OnCancel();
    }
}

void CMirrorDlg::OnSysCommand(DialogWindow& window, unsigned command) {
    (void)window;
    if ((command & 0xFFF0u) == kAboutCommand && !running_) {
        CAboutDlg about(GetToolkit());
        about.DoModal(Window());
    }
}

bool CMirrorDlg::OnPaint(DialogWindow& window) {
    if (!window.IsMinimized()) {
        return false;
    }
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

void CMirrorDlg::LoadProfile(const MirrorProfile& profile) {
    source_ = profile.source;
    destination_ = profile.destination;
    caseSensitive_ = profile.caseSensitive;
    skipSubfolders_ = profile.skipSubfolders;
    compareSize_ = profile.compareSize;
    reportMode_ = profile.reportMode;
}

void CMirrorDlg::OnSelectProfile() {
    UpdateData(true);
    const int selection = ProfileSelection();
    MirrorProfile profile;
    if (selection > 0) {
        if (const MirrorProfile* stored =
                profiles_.ElementAt(static_cast<std::size_t>(selection - 1))) {
            profile = *stored;
        }
    }
    LoadProfile(profile);
    UpdateData(false);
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
    if (selection > 0) {
        profile.name = Window()->ListItemText(kProfileBox, selection);
        profiles_.SetAt(static_cast<std::size_t>(selection - 1), profile);
    } else {
        CProfileNameDlg nameDialog(GetToolkit());
        if (nameDialog.DoModal(Window()) != kIdOk) {
            return;
        }
        profile.name = nameDialog.Name();
        for (const MirrorProfile& stored : profiles_) {
            if (stored.name == profile.name) {
                MessageBox(texts::kDuplicateName, MessageStyle::Information);
                return;
            }
        }
        const int index = Window()->AddListItem(kProfileBox, profile.name);
        profiles_.AddTail(profile);
        SelectProfileItem(index);
    }
    MessageBox(texts::kSaved, MessageStyle::Information);
}

void CMirrorDlg::OnDeleteProfile() {
    UpdateData(true);
    const int selection = ProfileSelection();
    if (selection <= 0) {
        return;
    }
    const std::string question = std::string(texts::kDeleteQuestionBegin) +
                                 Window()->ListItemText(kProfileBox, selection) +
                                 texts::kDeleteQuestionEnd;
    int reselect = selection;
    if (MessageBox(question, MessageStyle::Question) == MessageResult::Ok) {
        profiles_.RemoveAt(static_cast<std::size_t>(selection - 1));
        Window()->DeleteListItem(kProfileBox, selection);
        reselect = selection - 1;
        SelectProfileItem(reselect);
        OnSelectProfile();
        MessageBox(texts::kDeleted, MessageStyle::Information);
    } else {
        MessageBox(texts::kCancelled, MessageStyle::Information);
    }
    UpdateData(false);
    SelectProfileItem(reselect);
}

std::string CMirrorDlg::PickFolder() {
    SaveAsRequest request;
    request.fileName = texts::kPickFolderFileName;
    request.title = texts::kPickFolderTitle;
    request.hideReadOnly = true;
    const std::optional<std::string> path = GetToolkit().SaveAsDialog(Window(), request);
    if (!path) {
        return std::string();
    }
    const std::size_t last = path->find_last_of(kPathSeparator);
    if (last == std::string::npos) {
        return std::string();
    }
    // The root folder of POSIX has no name without its separator; "" would read as cancelled.
    if (last == 0) {
        return std::string(1, kPathSeparator);
    }
    return path->substr(0, last);
}

void CMirrorDlg::BrowseInto(std::string& field) {
    UpdateData(true);
    const int selection = ProfileSelection();
    const std::string folder = PickFolder();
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
    running_ = true;
    mirroring_.StartMirroring();
    running_ = false;
}

MirrorSettings CMirrorDlg::ReadControls() {
    UpdateData(true);
    MirrorSettings settings;
    settings.source = source_;
    settings.destination = destination_;
    settings.options = MirrorOptions{skipSubfolders_, caseSensitive_, compareSize_, reportMode_};
    return settings;
}

MessageResult CMirrorDlg::ShowMessage(const std::string& text, MessageStyle style) {
    return MessageBox(text, style);
}

void CMirrorDlg::SetProgressRange(std::int64_t upper) {
    Window()->SetProgressRange(kProgressBar, upper);
}

void CMirrorDlg::StepProgress() {
    Window()->StepProgress(kProgressBar);
    KeepAlive();
}

void CMirrorDlg::SetProgressPosition(std::int64_t position) {
    Window()->SetProgressPosition(kProgressBar, position);
}

void CMirrorDlg::EnableRunControls(bool enabled) {
    Window()->EnableControl(kStartButton, enabled);
    Window()->EnableControl(kSourceBrowseButton, enabled);
    Window()->EnableControl(kDestinationBrowseButton, enabled);
    // The locked buttons must show as locked before the run takes the thread.
    lastRepaint_ = {};
    KeepAlive();
}

void CMirrorDlg::KeepAlive() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRepaint_ < kRepaintInterval) {
        return;
    }
    lastRepaint_ = now;
    Window()->ProcessPaintEvents();
}

}  // namespace vandrel::ui
