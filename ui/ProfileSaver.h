#pragma once

#include <string>
#include <vector>

#include "profiles/ProfileList.h"
#include "profiles/ProfileStore.h"
#include "ui/Toolkit.h"

namespace vandrel::ui {

// Writes the profile list to Vandrel.ini for the window: after 保存 and 削除, at a session's end
// and at exit. A profile that cannot be stored on one line is left out of the file (the others
// are written) and named in the box; a file that cannot be written is said in a box with its
// path and a Japanese reason.
class ProfileSaver {
  public:
    // Silent while the session ends: no one would answer a box.
    enum class Boxes { Shown, Silent };

    ProfileSaver(Toolkit& toolkit, const ProfileStore& store);

    // True when every profile reached the file.
    bool Save(const ProfileList& profiles, DialogWindow* owner, Boxes boxes) const;

    const ProfileStore& Store() const { return store_; }

  private:
    Toolkit& toolkit_;
    const ProfileStore& store_;
};

// Whether a profile's name and folders fit on one line of the settings file.
bool ProfileFitsOneLine(const MirrorProfile& profile);

}  // namespace vandrel::ui
