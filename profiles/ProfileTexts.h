#pragma once

#include <string>
#include <vector>

namespace vandrel::texts {

// The box of 保存 when the profile to be stored holds a line break (ProfileCanBeStored is
// false): one line of the settings file cannot hold it.
inline constexpr const char kProfileNotStorable[] =
    "名前やフォルダに改行を含む設定は保存できません。";

// The box after the profiles were saved at exit with some left out; ProfilesLeftOutText
// puts the names of those left out below it.
inline constexpr const char kProfilesLeftOut[] =
    "次の設定は名前やフォルダに改行を含むため、保存されませんでした。";

// Why a save stopped when the list holds more profiles than the file's count can say.
inline constexpr const char kTooManyProfiles[] = "設定の数が多すぎます。";

}  // namespace vandrel::texts

namespace vandrel {

// kProfilesLeftOut followed by the names, one on each line ("\r\n" between lines); a line
// break inside a name is shown as a space so that each name keeps one line.
std::string ProfilesLeftOutText(const std::vector<std::string>& names);

}  // namespace vandrel
