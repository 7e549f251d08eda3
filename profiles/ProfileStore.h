#pragma once

#include <string>

#include "profiles/ProfileList.h"

namespace vandrel {

// Loads and saves the profile list in the settings file (Vandrel.ini layout: [Profile] Number,
// then sections [0], [1], ... with ProfileName, FromPath, ToPath, ChrBigSmall, FileSize, SubDir,
// ReportFile). Saving rewrites only the keys it owns and keeps every other line of the file;
// the file is replaced atomically.
class ProfileStore {
  public:
    explicit ProfileStore(std::string settingsPath);

    // Fills `profiles` (emptied first); a missing or unreadable file loads none.
    void LoadProfiles(ProfileList& profiles) const;
    // Writes `profiles`; false with a reason in `error` when the file could not be written (the
    // old file is then intact) or a value cannot be stored on one line.
    bool SaveProfiles(const ProfileList& profiles, std::string& error) const;

    const std::string& Path() const { return settingsPath_; }

  private:
    std::string settingsPath_;
};

}  // namespace vandrel
