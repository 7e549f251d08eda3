/*
 * Picks the paths of the settings file, its fallback and the report. LocateFiles looks up the two
 * candidate folders and hands them to LocateFilesIn, which takes the first case that applies: an
 * explicit settings path, an unknown program folder, then the choice between the program's folder
 * and the user's.
 */
#include "profiles/FileLocations.h"

#include <filesystem>
#include <system_error>

#include "base/FileIo.h"
#include "base/PathText.h"

namespace vandrel {
namespace {

constexpr const char* kSettingsName = "Vandrel.ini";
constexpr const char* kReportName = "Report.txt";

// The folder part of `path` with its final separator; empty for a bare file name.
std::string FolderPart(const std::string& path) {
    // Both separators count, so "a/b.ini" gives "a/" and the report lands in the same folder.
    const std::size_t slash = path.find_last_of(std::string("/") + kPathSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsFolder(const std::string& path) {
    // The u8string makes the path read as UTF-8 on every platform; with the error code, a folder
    // that cannot be examined counts as absent instead of throwing.
    const std::u8string text(path.begin(), path.end());
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(text), error);
}

}  // namespace

std::string InstalledFilesFolder(const std::string& programFolder) {
    return programFolder.empty() ? std::string() : programFolder + "../lib/vandrel/";
}

FileLocations LocateFilesIn(const std::string& programFolder, const std::string& userFolder,
                            const std::optional<std::string>& settingsOverride) {
    FileLocations locations;
    if (settingsOverride) {
        locations.settingsFile = *settingsOverride;
        locations.reportFile = FolderPart(*settingsOverride) + kReportName;
        return locations;
    }
    if (programFolder.empty()) {
        locations.reportFile = kReportName;
        return locations;
    }
    std::string folder = programFolder;
    const bool installed = IsFolder(InstalledFilesFolder(programFolder));
    // An installed program skips the write test. Without a user folder the program's folder stays
    // the choice, even if it is not writable.
    if ((installed || !IsFolderWritable(programFolder)) && !userFolder.empty()) {
        // A failure to create it shows later, when the file is written.
        (void)CreateFolders(userFolder);
        folder = userFolder;
        locations.settingsFallback = programFolder + kSettingsName;
    }
    locations.settingsFile = folder + kSettingsName;
    locations.reportFile = folder + kReportName;
    return locations;
}

FileLocations LocateFiles(const std::optional<std::string>& settingsOverride) {
    return LocateFilesIn(settingsOverride ? std::string() : ProgramFolder(),
                         settingsOverride ? std::string() : UserSettingsFolder(), settingsOverride);
}

}  // namespace vandrel
