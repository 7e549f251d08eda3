#pragma once

#include <optional>
#include <string>

namespace vandrel {

// Where Vandrel.ini and Report.txt live: the program's folder, or the per-user settings folder
// ($XDG_CONFIG_HOME/vandrel, %APPDATA%\Vandrel, created when it is chosen) when the program
// folder is not writable. An explicit --settings FILE wins for the settings file, and the
// report then lies beside it. Empty settings path: the program folder could not be found (then
// nothing is loaded or saved, and the report goes to the bare name Report.txt in the current
// folder).
struct FileLocations {
    std::string settingsFile;
    std::string reportFile;
};

FileLocations LocateFiles(const std::optional<std::string>& settingsOverride);

// The same choice over given folders, each empty (unknown) or ending in a separator;
// LocateFiles passes ProgramFolder() and UserSettingsFolder().
FileLocations LocateFilesIn(const std::string& programFolder, const std::string& userFolder,
                            const std::optional<std::string>& settingsOverride);

}  // namespace vandrel
