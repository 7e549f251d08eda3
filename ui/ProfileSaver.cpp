/*
 * Saves the profile list in one pass: profiles that fit on one line go to the store, the names of
 * the rest are collected for a message. The return value and the optional box then report the
 * outcome. A failed write returns before the left-out names are looked at, so one call shows at
 * most one box.
 */
#include "ui/ProfileSaver.h"

#include "ui/SettingsReason.h"
#include "ui/UiTexts.h"

namespace vandrel::ui {

bool ProfileFitsOneLine(const MirrorProfile& profile) {
    return ProfileCanBeStored(profile);
}

ProfileSaver::ProfileSaver(Toolkit& toolkit, const ProfileStore& store)
    : toolkit_(toolkit), store_(store) {}

bool ProfileSaver::Save(const ProfileList& profiles, DialogWindow* owner, Boxes boxes) const {
    ProfileList storable;
    std::vector<std::string> leftOut;
    for (const MirrorProfile& profile : profiles) {
        if (ProfileFitsOneLine(profile)) {
            storable.AddTail(profile);
        } else {
            // The caller's list keeps this profile; just the copy handed to the store lacks it.
            leftOut.push_back(profile.name);
        }
    }
    std::string error;
    FileError cause;
    if (!store_.SaveProfiles(storable, error, cause)) {
        if (boxes == Boxes::Shown) {
            // The profiles exist only in memory now; say so instead of losing them silently.
            std::string text = std::string(texts::kSettingsSaveFailed) + "\r\n" + store_.Path();
            if (!error.empty()) {
                text += "\r\n" + SettingsReason(error, cause);
            }
            toolkit_.MessageBox(owner, text, MessageStyle::Plain);
        }
        return false;
    }
    // The file has been written by now, yet false is returned because it lacks these profiles.
    if (!leftOut.empty()) {
        if (boxes == Boxes::Shown) {
            std::string text = texts::kProfilesLeftOut;
            for (const std::string& name : leftOut) {
                // The name itself holds the line break; show it on one line.
                std::string shown;
                for (const char c : name) {
                    // Each break character becomes its own space, so "a\r\nb" is shown with two
                    // spaces.
                    shown += (c == '\r' || c == '\n') ? ' ' : c;
                }
                text += "\r\n" + std::string(texts::kLeftOutBegin) + shown + texts::kLeftOutEnd;
            }
            toolkit_.MessageBox(owner, text, MessageStyle::Plain);
        }
        return false;
    }
    return true;
}

}  // namespace vandrel::ui
