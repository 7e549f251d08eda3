#include "ui/CMirrorApp.h"

#include "profiles/ProfileStore.h"
#include "ui/CMirrorDlg.h"
#include "ui/UiTexts.h"

namespace vandrel::ui {

CMirrorApp::CMirrorApp(Toolkit& toolkit, FileSystem& fileSystem)
    : toolkit_(toolkit), fileSystem_(fileSystem) {}

int CMirrorApp::Run(const std::optional<std::string>& settingsOverride) {
    return Run(LocateFiles(settingsOverride));
}

int CMirrorApp::Run(const FileLocations& locations) {
    const bool folderUnknown = locations.settingsFile.empty();
    if (folderUnknown) {
        toolkit_.MessageBox(nullptr, texts::kProgramFolderUnknown, MessageStyle::Plain);
    }
    profiles_.RemoveAll();
    const ProfileStore store(locations.settingsFile);
    std::string error;
    if (!folderUnknown && !store.LoadProfiles(profiles_, error)) {
        // The window would open without the stored profiles; the file itself is kept.
        std::string text = std::string(texts::kSettingsLoadFailed) + "\r\n" + store.Path();
        if (!error.empty()) {
            text += "\r\n" + error;
        }
        toolkit_.MessageBox(nullptr, text, MessageStyle::Plain);
    }

    {
        CMirrorDlg window(toolkit_, profiles_, fileSystem_, locations.reportFile);
        window.DoModal(nullptr);
    }

    if (folderUnknown) {
        return 0;
    }
    error.clear();
    if (!store.SaveProfiles(profiles_, error)) {
        // The profiles exist only in memory now; say so instead of losing them silently.
        std::string text = std::string(texts::kSettingsSaveFailed) + "\r\n" + store.Path();
        if (!error.empty()) {
            text += "\r\n" + error;
        }
        toolkit_.MessageBox(nullptr, text, MessageStyle::Plain);
        return 1;
    }
    return 0;
}

}  // namespace vandrel::ui
