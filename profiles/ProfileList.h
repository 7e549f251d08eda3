#pragma once

#include <cstddef>
#include <vector>

#include "profiles/MirrorProfile.h"

namespace vandrel {

// The ordered list of saved profiles, addressed by 0-based position; position k is item k + 1
// of the window's profile box. Names need not be unique here.
class ProfileList {
  public:
    void RemoveAll() { profiles_.clear(); }
    void AddTail(const MirrorProfile& profile) { profiles_.push_back(profile); }
    std::size_t Count() const { return profiles_.size(); }
    // The profile at `position`, or nullptr when position is not below Count().
    const MirrorProfile* ElementAt(std::size_t position) const {
        return position < profiles_.size() ? &profiles_[position] : nullptr;
    }
    // Replaces the profile at `position`; false (nothing changed) when there is none.
    bool SetAt(std::size_t position, const MirrorProfile& profile);
    // Removes the profile at `position`; later ones move up by one.
    bool RemoveAt(std::size_t position);

    auto begin() const { return profiles_.begin(); }
    auto end() const { return profiles_.end(); }

  private:
    std::vector<MirrorProfile> profiles_;
};

inline bool ProfileList::SetAt(std::size_t position, const MirrorProfile& profile) {
    if (position >= profiles_.size()) {
        return false;
    }
    profiles_[position] = profile;
    return true;
}

inline bool ProfileList::RemoveAt(std::size_t position) {
    if (position >= profiles_.size()) {
        return false;
    }
    profiles_.erase(profiles_.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

}  // namespace vandrel
