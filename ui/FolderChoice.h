#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether a folder exists at a path (the caller asks the file system).
using FolderExists = std::function<bool(const std::string& path)>;

// The folder holding `path` by its text ("/a/b" -> "/a", "/a" -> "/", "D:" -> "D:",
// "\server\share" -> "\server\share", "a/b" -> "a"); "" for a root or a single relative name.
// Trailing separators are ignored; "." and ".." are names like any other.
std::string ParentFolder(std::string_view path, char separator);

// Where the picker opens for a field holding `field`: that folder when it exists, else its
// nearest existing parent; "" when the field is empty or nothing of it exists (the dialog then
// opens where the platform opens it). A bare drive "D:" is its root "D:".
std::string OpeningFolder(std::string_view field, char separator, const FolderExists& exists);

// The folders to create, outermost first, so that `folder` exists: `folder` and those of its
// parents that do not exist, up to the nearest one that does.
std::vector<std::string> MissingFolders(std::string_view folder, char separator,
                                        const FolderExists& exists);

}  // namespace vandrel::ui
