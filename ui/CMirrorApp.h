#pragma once

#include <optional>
#include <string>

#include "engine/FileSystem.h"
#include "profiles/FileLocations.h"
#include "profiles/ProfileList.h"
#include "ui/Toolkit.h"

namespace vandrel::ui {

// The application: finds where Vandrel.ini and Report.txt live, loads the profiles, runs the
// main window modally and saves the profiles after it closed, however it was closed.
class CMirrorApp {
  public:
    CMirrorApp(Toolkit& toolkit, FileSystem& fileSystem);

    // Start-up, the window, exit. Returns the process's exit status: 0, or 1 when the profiles
    // could not be saved.
    int Run(const std::optional<std::string>& settingsOverride);
    // The same with the locations already found (an empty settings file: the program folder is
    // unknown, nothing is loaded or saved).
    int Run(const FileLocations& locations);

    const ProfileList& Profiles() const { return profiles_; }

  private:
    Toolkit& toolkit_;
    FileSystem& fileSystem_;
    ProfileList profiles_;
};

}  // namespace vandrel::ui
