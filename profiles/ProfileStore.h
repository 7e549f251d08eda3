#pragma once

#include <string>

#include "base/FileIo.h"
#include "profiles/ProfileList.h"

namespace vandrel {

// Loads and saves the profile list in the settings file (Vandrel.ini layout: [Profile] Number,
// then sections [0], [1], ... with ProfileName, FromPath, ToPath, ChrBigSmall, FileSize, SubDir,
// ReportFile). Saving rewrites only the keys it owns and keeps every other line of the file;
// the file is replaced atomically.
class ProfileStore {
  public:
    // `filter` stands between the writer and the new file; only tests pass one.
    explicit ProfileStore(std::string settingsPath, SinkFilter filter = {});

    // Fills `profiles` (emptied first); a missing or unreadable file loads none.
    void LoadProfiles(ProfileList& profiles) const;
    // The same, but false with a reason in `error` when the file exists and cannot be read.
    bool LoadProfiles(ProfileList& profiles, std::string& error) const;
    // Writes `profiles`; false with a reason in `error` when the file could not be written (the
    // old file is then intact) or a value cannot be stored on one line (nothing is then
    // written). An existing file that cannot be read is never replaced. When the file already
    // holds exactly what saving would write, it is left alone.
    bool SaveProfiles(const ProfileList& profiles, std::string& error) const;

    const std::string& Path() const { return settingsPath_; }

  private:
    std::string settingsPath_;
    SinkFilter filter_;
};

}  // namespace vandrel
