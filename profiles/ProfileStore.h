#pragma once

#include <string>
#include <vector>

#include "base/FileIo.h"
#include "profiles/FileLocations.h"
#include "profiles/ProfileList.h"

namespace vandrel {

class PrivateProfileFile;

// True when `profile` can be stored in the settings file: every value fits on one line (no CR
// or LF in its name or folders). The window asks before 保存; saving leaves out the others.
bool ProfileCanBeStored(const MirrorProfile& profile);

// Loads and saves the profile list in the settings file (Vandrel.ini layout: [Profile] Number,
// then sections [0], [1], ... with ProfileName, FromPath, ToPath, ChrBigSmall, FileSize, SubDir,
// ReportFile). Saving rewrites only the keys it owns and keeps every other line of the file;
// the file is replaced atomically.
class ProfileStore {
  public:
    // `filter` stands between the writer and the new file; only tests pass one.
    explicit ProfileStore(std::string settingsPath, SinkFilter filter = {});
    // The settings file of `locations`: read from its fallback while the file itself does not
    // exist, and saved to the file itself, so that it is the one in use from then on.
    explicit ProfileStore(const FileLocations& locations, SinkFilter filter = {});

    // Fills `profiles` (emptied first); a missing or unreadable file loads none.
    void LoadProfiles(ProfileList& profiles) const;
    // The same, but false with a reason in `error` when the file exists and cannot be read;
    // `cause` then holds the file layer's error value (see ReadWholeFile).
    bool LoadProfiles(ProfileList& profiles, std::string& error, FileError& cause) const;
    bool LoadProfiles(ProfileList& profiles, std::string& error) const;
    // Writes every profile that can be stored (ProfileCanBeStored), numbered from 0 in list
    // order, and puts the names of the others in `leftOut` (in list order). False with a reason
    // in `error` when the file could not be written (the old file is then intact). An existing
    // file that cannot be read is never replaced. When the file in use already holds exactly
    // what saving would write, nothing is written. `cause` holds the file layer's error value
    // when a file operation failed, and stays ok when the program refused (a line break in a
    // value, too many profiles) with its reason in `error`.
    bool SaveProfiles(const ProfileList& profiles, std::vector<std::string>& leftOut,
                      std::string& error, FileError& cause) const;
    bool SaveProfiles(const ProfileList& profiles, std::vector<std::string>& leftOut,
                      std::string& error) const;
    // The same, but false when a profile was left out as well; `error` then names them (the
    // file holds the others).
    bool SaveProfiles(const ProfileList& profiles, std::string& error, FileError& cause) const;
    bool SaveProfiles(const ProfileList& profiles, std::string& error) const;

    // The file saved to.
    const std::string& Path() const { return settingsPath_; }

  private:
    // Loads the file in use: the settings file, or while it is missing the fallback.
    ReadStatus LoadInUse(PrivateProfileFile& file, std::string& error, FileError& cause) const;

    std::string settingsPath_;
    std::string fallbackPath_;
    SinkFilter filter_;
};

}  // namespace vandrel
