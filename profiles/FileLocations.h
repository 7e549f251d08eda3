#pragma once

#include <optional>
#include <string>

namespace vandrel {

// Where Vandrel.ini and Report.txt live: the program's folder, or the per-user settings folder
// ($XDG_CONFIG_HOME/vandrel, %APPDATA%\Vandrel) when the program folder is not writable.
// An explicit --settings FILE wins for the settings file. Empty settings path: the program
// folder could not be found (then nothing is loaded or saved, and the report goes to the bare
// name Report.txt in the current folder).
struct FileLocations {
    std::string settingsFile;
    std::string reportFile;
};

FileLocations LocateFiles(const std::optional<std::string>& settingsOverride);

}  // namespace vandrel
