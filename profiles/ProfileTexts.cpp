/*
 * Builds the message that lists profiles left out of a save, starting a new line before each name.
 */
#include "profiles/ProfileTexts.h"

namespace vandrel {

std::string ProfilesLeftOutText(const std::vector<std::string>& names) {
    std::string text = texts::kProfilesLeftOut;
    for (const std::string& name : names) {
        text += "\r\n";
        for (const char c : name) {
            text += (c == '\r' || c == '\n') ? ' ' : c;
        }
    }
    return text;
}

}  // namespace vandrel
