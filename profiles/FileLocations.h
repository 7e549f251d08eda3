#pragma once

#include <optional>
#include <string>

namespace vandrel {

// Where Vandrel.ini and Report.txt live: the program's folder, or the per-user settings folder
// ($XDG_CONFIG_HOME/vandrel, %APPDATA%\Vandrel, created when it is chosen) when the program
// folder is not writable or belongs to an installed tree (root may write to /usr/bin, but the
// package manager owns it). An explicit --settings FILE wins for the settings file, and the
// report then lies beside it. Empty settings path: the program folder could not be found (then
// nothing is loaded or saved, and the report goes to the bare name Report.txt in the current
// folder).
struct FileLocations {
    // The file the profiles are saved to, and read from once it exists.
    std::string settingsFile;
    std::string reportFile;
    // The file the profiles are read from while settingsFile does not exist: the program
    // folder's Vandrel.ini when the per-user file stands in for it (a program installed
    // read-only keeps the profiles of earlier versions). Empty when there is none.
    std::string settingsFallback = {};
};

FileLocations LocateFiles(const std::optional<std::string>& settingsOverride);

// The same choice over given folders, each empty (unknown) or ending in a separator;
// LocateFiles passes ProgramFolder() and UserSettingsFolder().
FileLocations LocateFilesIn(const std::string& programFolder, const std::string& userFolder,
                            const std::optional<std::string>& settingsOverride);

// The folder of an installed program's own files, <prefix>/lib/vandrel/ for a program in
// <prefix>/bin/ (the window module lies there), given the program folder with its final
// separator (empty when that is unknown). Its presence is what marks the program as installed;
// a copied or built program has its files beside itself.
std::string InstalledFilesFolder(const std::string& programFolder);

}  // namespace vandrel
