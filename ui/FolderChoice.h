#pragma once

#include <string>
#include <string_view>

namespace vandrel::ui {

// The folder a user meant in the folder picker's Save-As dialog, from the folder the dialog had
// open and the text typed into its file-name box (`proposed` is the name the dialog proposed,
// "SelectTargetFolder"). Pure: the file system is not asked.
// - the proposed name, or nothing typed: the open folder (as the classic picker returns it:
//   "D:" for the root of D:, "/" for the POSIX root);
// - any other text, absolute or relative to the open folder: that folder itself, whether it
//   exists or not; a path ending in the proposed name means the folder holding it;
// "." and ".." are resolved in the text, and the result has no trailing separator (except the
// POSIX root). `separator` is the platform's ('/' or '\'); with '\', '/' is taken as one too,
// and "\dir" means that folder on the open folder's drive.
std::string ChosenFolder(std::string_view openFolder, std::string_view typed,
                         std::string_view proposed, char separator);

}  // namespace vandrel::ui
