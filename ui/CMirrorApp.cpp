#include "ui/CMirrorApp.h"

#include "profiles/ProfileStore.h"
#include "ui/CMirrorDlg.h"
#include "ui/ProfileSaver.h"
#include "ui/SettingsReason.h"
#include "ui/UiTexts.h"

namespace vandrel::ui {

CMirrorApp::CMirrorApp(Toolkit& toolkit, FileSystem& fileSystem)
    : toolkit_(toolkit), fileSystem_(fileSystem) {}

int CMirrorApp::Run(const std::optional<std::string>& settingsOverride) {
    return Run(LocateFiles(settingsOverride));
}

int CMirrorApp::Run(const FileLocations& locations) {
    const bool folderUnknown = locations.settingsFile.empty();
    bool sessionEnded = false;
    CMirrorDlg* open = nullptr;
    // Before and after the window there is nothing to stop: the save below follows at once.
    toolkit_.SetSessionEndHandler([&sessionEnded, &open] {
        sessionEnded = true;
        return open == nullptr || open->OnSessionEnd();
    });
    if (folderUnknown) {
        toolkit_.MessageBox(nullptr, texts::kProgramFolderUnknown, MessageStyle::Plain);
    }
    profiles_.RemoveAll();
    // A read-only program folder's Vandrel.ini is read until the per-user file exists.
    const ProfileStore store(locations);
    std::string error;
    FileError cause;
    if (!folderUnknown && !store.LoadProfiles(profiles_, error, cause)) {
        // The window would open without the stored profiles; the file itself is kept.
        std::string text = std::string(texts::kSettingsLoadFailed) + "\r\n" + store.Path();
        if (!error.empty()) {
            text += "\r\n" + SettingsReason(error, cause);
        }
        toolkit_.MessageBox(nullptr, text, MessageStyle::Plain);
    }

    const ProfileSaver saver(toolkit_, store);
    if (!sessionEnded) {
        CMirrorDlg window(toolkit_, profiles_, fileSystem_, locations.reportFile);
        if (!folderUnknown) {
            window.SetProfileSaver(&saver);
        }
        open = &window;
        window.DoModal(nullptr);
        open = nullptr;
    }

    int status = 0;
    if (!folderUnknown &&
        !saver.Save(profiles_, nullptr,
                    sessionEnded ? ProfileSaver::Boxes::Silent : ProfileSaver::Boxes::Shown)) {
        status = 1;
    }
    toolkit_.SetSessionEndHandler(nullptr);
    return status;
}

}  // namespace vandrel::ui
