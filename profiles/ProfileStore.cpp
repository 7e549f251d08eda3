/*
 * Converts between the profile list in memory and numbered sections of an INI file. Loading and
 * saving both start in LoadInUse, which picks the settings file or its fallback. Loading then
 * walks the numbered sections below the stored count. Saving edits the keys in a freshly read copy
 * of the file, so lines it does not touch survive, and goes to disk only when the bytes changed or
 * no file was found. The shorter overloads forward to the ones that take a FileError.
 */
#include "profiles/ProfileStore.h"

#include <climits>

#include "profiles/PrivateProfileFile.h"
#include "profiles/ProfileTexts.h"

namespace vandrel {
namespace {

constexpr const char* kProfileSection = "Profile";
constexpr const char* kNumber = "Number";
constexpr const char* kProfileName = "ProfileName";
constexpr const char* kFromPath = "FromPath";
constexpr const char* kToPath = "ToPath";
constexpr const char* kChrBigSmall = "ChrBigSmall";
constexpr const char* kFileSize = "FileSize";
constexpr const char* kSubDir = "SubDir";
constexpr const char* kReportFile = "ReportFile";
constexpr const char* kExclude = "Exclude";
constexpr const char* kDeleteExcluded = "DeleteExcluded";
constexpr const char* kCopyOlder = "CopyOlder";
constexpr const char* kConfirmPlan = "ConfirmPlan";
constexpr const char* kVersions = "Versions";
constexpr const char* kKeepDays = "KeepDays";
// LoadProfiles and WriteVersions must agree on this value: a profile with 30 may be saved without
// a KeepDays key, and a missing key reads back as 30. Changing it changes what existing files
// without the key mean.
constexpr int kDefaultKeepDays = 30;
constexpr char kPatternSeparator = '|';

// Inverse of JoinPatterns, except that empty pieces are dropped: "a||b|" gives "a" and "b". After
// a trailing separator `start` equals the size, where substr still works and yields an empty
// piece.
std::vector<std::string> SplitPatterns(const std::string& value) {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start <= value.size() && !value.empty()) {
        const std::size_t end = value.find(kPatternSeparator, start);
        // Without a further separator npos itself is the count, which makes substr take the rest
        // of the value.
        std::string pattern = value.substr(start, end == std::string::npos ? end : end - start);
        if (!pattern.empty()) {
            patterns.push_back(std::move(pattern));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return patterns;
}

// The separator goes in front of a pattern once the value has text, so {"*.tmp", "*.bak"} becomes
// "*.tmp|*.bak". An empty list gives an empty string, which WriteExclusions tests for.
std::string JoinPatterns(const std::vector<std::string>& patterns) {
    std::string value;
    for (const std::string& pattern : patterns) {
        if (!value.empty()) {
            value.push_back(kPatternSeparator);
        }
        value += pattern;
    }
    return value;
}

// The two keys are written where they say something or the section had them, so a profile
// without patterns keeps the file as an earlier version wrote it.
// Written only when set (or to clear one the file holds), so a file without it stays as it was.
bool WriteCopyOlder(PrivateProfileFile& file, const std::string& section,
                    const MirrorProfile& profile, std::string& error) {
    // With 0 in the profile and no key in the file nothing is written; with 0 in the profile and 1
    // in the file the key is set to 0, or the old setting would come back on the next load.
    if (profile.copyOlder != 0 || file.ReadInt(section, kCopyOlder, 0) != 0) {
        return file.WriteInt(section, kCopyOlder, profile.copyOlder, error);
    }
    return true;
}

// As CopyOlder.
bool WriteConfirmPlan(PrivateProfileFile& file, const std::string& section,
                      const MirrorProfile& profile, std::string& error) {
    if (profile.confirmPlan != 0 || file.ReadInt(section, kConfirmPlan, 0) != 0) {
        return file.WriteInt(section, kConfirmPlan, profile.confirmPlan, error);
    }
    return true;
}

// Likewise written only when they differ from the default or the section holds them.
bool WriteVersions(PrivateProfileFile& file, const std::string& section,
                   const MirrorProfile& profile, std::string& error) {
    // The fallback 1 is also the one LoadProfiles uses, so a missing key counts as the default. A
    // profile back at 1 still overwrites a stored 5. A failed write returns before KeepDays is
    // tried, keeping its reason in `error`.
    if ((profile.versions != 1 || file.ReadInt(section, kVersions, 1) != 1) &&
        !file.WriteInt(section, kVersions, profile.versions, error)) {
        return false;
    }
    if (profile.keepDays != kDefaultKeepDays ||
        file.ReadInt(section, kKeepDays, kDefaultKeepDays) != kDefaultKeepDays) {
        return file.WriteInt(section, kKeepDays, profile.keepDays, error);
    }
    return true;
}

// When the last pattern is removed, a stored Exclude value is overwritten with an empty one;
// skipping the write would bring the old patterns back on the next load.
bool WriteExclusions(PrivateProfileFile& file, const std::string& section,
                     const MirrorProfile& profile, std::string& error) {
    const std::string joined = JoinPatterns(profile.exclusions);
    if ((!joined.empty() || !file.ReadString(section, kExclude).empty()) &&
        !file.WriteString(section, kExclude, joined, error)) {
        return false;
    }
    if (profile.deleteExcluded != 0 || file.ReadInt(section, kDeleteExcluded, 0) != 0) {
        return file.WriteInt(section, kDeleteExcluded, profile.deleteExcluded, error);
    }
    return true;
}

// PrivateProfileFile::WriteString refuses such values. Finding them beforehand lets SaveProfiles
// leave out one profile instead of failing the whole save.
bool FitsOnOneLine(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

bool ProfileCanBeStored(const MirrorProfile& profile) {
    // Patterns count too, because they are joined into the single Exclude value.
    for (const std::string& pattern : profile.exclusions) {
        if (!FitsOnOneLine(pattern)) {
            return false;
        }
    }
    return FitsOnOneLine(profile.name) && FitsOnOneLine(profile.source) &&
           FitsOnOneLine(profile.destination);
}

// fallbackPath_ stays empty, which LoadInUse takes as having no fallback.
ProfileStore::ProfileStore(std::string settingsPath, SinkFilter filter)
    : settingsPath_(std::move(settingsPath)), filter_(std::move(filter)) {}

ProfileStore::ProfileStore(const FileLocations& locations, SinkFilter filter)
    : settingsPath_(locations.settingsFile),
      fallbackPath_(locations.settingsFallback),
      filter_(std::move(filter)) {}

ReadStatus ProfileStore::LoadInUse(PrivateProfileFile& file, std::string& error,
                                   FileError& cause) const {
    const ReadStatus status = file.Load(settingsPath_, error, cause);
    // Only Missing leads to the fallback. A settings file that exists but fails to read is
    // reported as Failed, so older fallback contents do not stand in for it.
    if (status != ReadStatus::Missing || fallbackPath_.empty()) {
        return status;
    }
    return file.Load(fallbackPath_, error, cause);
}

void ProfileStore::LoadProfiles(ProfileList& profiles) const {
    std::string ignored;
    (void)LoadProfiles(profiles, ignored);
}

bool ProfileStore::LoadProfiles(ProfileList& profiles, std::string& error) const {
    FileError cause;
    return LoadProfiles(profiles, error, cause);
}

bool ProfileStore::LoadProfiles(ProfileList& profiles, std::string& error, FileError& cause) const {
    profiles.RemoveAll();
    PrivateProfileFile file;
    // Missing is not an error: the file object stays empty, Number reads as 0 and the list ends up
    // empty with a result of true.
    if (LoadInUse(file, error, cause) == ReadStatus::Failed) {
        return false;
    }
    const int number = file.ReadInt(kProfileSection, kNumber, 0);
    // A section that is not there reads as an empty name and is skipped, so only the numbered
    // sections present below Number are visited: a huge Number costs nothing.
    for (const long long i : file.NumberedSections()) {
        // The sections come in ascending order, so the first one at or above Number ends the loop.
        // With Number=3 and sections 0, 2 and 7, sections 0 and 2 are visited. A zero or negative
        // Number loads nothing.
        if (i >= number) {
            break;
        }
        const std::string section = std::to_string(i);
        MirrorProfile profile;
        profile.name = file.ReadString(section, kProfileName);
        // Skipped sections close up in the list, so a position can differ from its section number:
        // if [1] has no name, [2] lands at position 1, and the next save writes it to [1].
        if (profile.name.empty()) {
            continue;
        }
        profile.source = file.ReadString(section, kFromPath);
        profile.destination = file.ReadString(section, kToPath);
        profile.caseSensitive = file.ReadInt(section, kChrBigSmall, 0);
        profile.compareSize = file.ReadInt(section, kFileSize, 0);
        profile.skipSubfolders = file.ReadInt(section, kSubDir, 0);
        // A missing ReportFile reads as 1, unlike the neighbouring settings that default to 0.
        profile.reportMode = file.ReadInt(section, kReportFile, 1);
        profile.exclusions = SplitPatterns(file.ReadString(section, kExclude));
        profile.deleteExcluded = file.ReadInt(section, kDeleteExcluded, 0);
        profile.copyOlder = file.ReadInt(section, kCopyOlder, 0);
        profile.confirmPlan = file.ReadInt(section, kConfirmPlan, 0);
        profile.versions = file.ReadInt(section, kVersions, 1);
        profile.keepDays = file.ReadInt(section, kKeepDays, kDefaultKeepDays);
        profiles.AddTail(profile);
    }
    return true;
}

bool ProfileStore::SaveProfiles(const ProfileList& profiles, std::vector<std::string>& leftOut,
                                std::string& error) const {
    FileError cause;
    return SaveProfiles(profiles, leftOut, error, cause);
}

bool ProfileStore::SaveProfiles(const ProfileList& profiles, std::vector<std::string>& leftOut,
                                std::string& error, FileError& cause) const {
    leftOut.clear();
    cause = FileError();
    PrivateProfileFile file;
    const ReadStatus status = LoadInUse(file, error, cause);
    if (status == ReadStatus::Failed) {
        return false;
    }
    // Taken before the first edit, so that the comparison at the end can tell whether saving
    // changes anything.
    const std::string before = file.Bytes();
    std::vector<const MirrorProfile*> stored;
    for (const MirrorProfile& profile : profiles) {
        if (ProfileCanBeStored(profile)) {
            // The pointers refer to elements of `profiles`, which must not change while `stored`
            // is in use.
            stored.push_back(&profile);
        } else {
            leftOut.push_back(profile.name);
        }
    }
    // Keeps the cast to int below, and the counter `i`, within range.
    if (stored.size() > static_cast<std::size_t>(INT_MAX)) {
        error = texts::kTooManyProfiles;
        return false;
    }
    // Counts the storable profiles, not the whole list. Sections from this number upward stay in
    // the file but are no longer loaded: going from three profiles to two writes Number=2 and
    // leaves [2] as it was.
    bool ok = file.WriteInt(kProfileSection, kNumber, static_cast<int>(stored.size()), error);
    int i = 0;
    for (const MirrorProfile* profile : stored) {
        if (!ok) {
            break;
        }
        // Numbers are consecutive among the stored profiles. If the second of three is left out,
        // the first goes to [0] and the third to [1].
        const std::string section = std::to_string(i++);
        // The chain stops at the first failing write, so `error` keeps the reason of that one.
        ok = file.WriteString(section, kProfileName, profile->name, error) &&
             file.WriteString(section, kFromPath, profile->source, error) &&
             file.WriteString(section, kToPath, profile->destination, error) &&
             file.WriteInt(section, kChrBigSmall, profile->caseSensitive, error) &&
             file.WriteInt(section, kFileSize, profile->compareSize, error) &&
             file.WriteInt(section, kSubDir, profile->skipSubfolders, error) &&
             file.WriteInt(section, kReportFile, profile->reportMode, error) &&
             WriteExclusions(file, section, *profile, error) &&
             WriteCopyOlder(file, section, *profile, error) &&
             WriteConfirmPlan(file, section, *profile, error) &&
             WriteVersions(file, section, *profile, error);
    }
    if (!ok) {
        return false;  // nothing has reached the disk
    }
    // Unchanged: the file in use stays, also when it is the fallback (no per-user copy of it).
    if (status == ReadStatus::Ok && file.Bytes() == before) {
        return true;
    }
    // Also reached when no file was found, even for an empty list; the new file then holds
    // Number=0.
    return file.Save(settingsPath_, error, cause, filter_);
}

bool ProfileStore::SaveProfiles(const ProfileList& profiles, std::string& error) const {
    FileError cause;
    return SaveProfiles(profiles, error, cause);
}

bool ProfileStore::SaveProfiles(const ProfileList& profiles, std::string& error,
                                FileError& cause) const {
    std::vector<std::string> leftOut;
    if (!SaveProfiles(profiles, leftOut, error, cause)) {
        return false;
    }
    // The save itself has succeeded by now, so false here does not mean that the old file is still
    // in place.
    if (!leftOut.empty()) {
        error = ProfilesLeftOutText(leftOut);
        return false;
    }
    return true;
}

}  // namespace vandrel
