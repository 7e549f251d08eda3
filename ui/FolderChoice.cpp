/*
 * Works out folder paths as text for choosing a folder; the disk is consulted only through the
 * `exists` callback. The separator selects the rules: a backslash brings drives and share roots, a
 * slash only the root "/". OpeningFolder and MissingFolders both climb with ParentFolder until a
 * folder exists or the path is empty. ChosenFolder instead splits the open folder into root and
 * names, applies the typed text and joins the result.
 */
#include "ui/FolderChoice.h"

#include <algorithm>
#include <vector>

namespace vandrel::ui {

namespace {

bool IsSeparator(char c, char separator) {
    // Windows paths accept both signs; with '/' as separator a backslash is an ordinary character
    // of a name.
    return c == separator || (separator == '\\' && c == '/');
}

// A drive prefix such as "D:" (Windows paths only).
bool HasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The root a path begins with ("/", "D:", "\\server\share") and the rest, split into names.
struct SplitPath {
    std::string root;
    std::vector<std::string> names;
};

// Adds to the names already there, so a leading ".." can climb out of them; at the root it has no
// effect. Empty names from doubled separators and "." are dropped.
void AppendNames(std::string_view text, char separator, std::vector<std::string>& names) {
    std::string name;
    auto flush = [&] {
        if (name == "..") {
            if (!names.empty()) {
                names.pop_back();
            }
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        name.clear();
    };
    for (const char c : text) {
        if (IsSeparator(c, separator)) {
            flush();
        } else {
            name += c;
        }
    }
    flush();
}

// The root of an absolute path, or nullopt-like "" with `absolute` false.
bool TakeRoot(std::string_view& text, char separator, std::string& root) {
    if (separator == '/') {
        if (!text.empty() && text[0] == '/') {
            root.assign(1, separator);
            text.remove_prefix(1);
            return true;
        }
        return false;
    }
    // The separator is required: "D:" and "D:x" are not taken as absolute. For "D:\x" the root is
    // "D:" and "x" remains.
    if (HasDrive(text) && text.size() >= 3 && IsSeparator(text[2], separator)) {
        root = std::string(text.substr(0, 2));
        text.remove_prefix(3);
        return true;
    }
    if (text.size() >= 2 && IsSeparator(text[0], separator) && IsSeparator(text[1], separator)) {
        // \\server\share: both names belong to the root.
        text.remove_prefix(2);
        std::vector<std::string> parts;
        std::size_t taken = 0;
        std::string name;
        root = std::string(2, separator);
        // Consumes the separator after the share too, so "\\srv\share\a" leaves just "a".
        while (taken < text.size() && parts.size() < 2) {
            const char c = text[taken++];
            if (IsSeparator(c, separator)) {
                if (!name.empty()) {
                    parts.push_back(name);
                    name.clear();
                }
            } else {
                name += c;
            }
        }
        // The text ended without a separator after the last name, so that name is still pending.
        if (!name.empty() && parts.size() < 2) {
            parts.push_back(name);
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            root += (i == 0 ? "" : std::string(1, separator)) + parts[i];
        }
        text.remove_prefix(taken);
        return true;
    }
    return false;
}

SplitPath Split(std::string_view text, char separator) {
    SplitPath split;
    TakeRoot(text, separator, split.root);
    AppendNames(text, separator, split.names);
    return split;
}

std::string Join(const SplitPath& path, char separator) {
    std::string joined = path.root;
    for (std::size_t i = 0; i < path.names.size(); ++i) {
        // The root "/" already ends in a separator, while "D:" and a share root need one before
        // the first name.
        if (i > 0 || (!joined.empty() && joined.back() != separator)) {
            joined += separator;
        }
        joined += path.names[i];
    }
    return joined;
}

// A root as a folder that can be opened: "D:" becomes "D:\".
std::string RootFolder(const std::string& root, char separator) {
    if (!root.empty() && root.back() == ':') {
        return root + separator;
    }
    return root;
}

void DropTrailingSeparators(std::string_view& text, char separator) {
    while (!text.empty() && IsSeparator(text.back(), separator)) {
        text.remove_suffix(1);
    }
}

}  // namespace

std::string ParentFolder(std::string_view path, char separator) {
    std::string root;
    std::string_view rest = path;
    // TakeRoot does not accept a bare drive, so it is caught here as having no parent.
    if (separator == '\\' && rest.size() == 2 && HasDrive(rest)) {
        return std::string();
    }
    TakeRoot(rest, separator, root);
    DropTrailingSeparators(rest, separator);
    // A root has no parent; the empty result is what ends the climbing loops of the callers.
    if (rest.empty()) {
        return std::string();
    }
    std::size_t last = std::string_view::npos;
    for (std::size_t i = rest.size(); i-- > 0;) {
        if (IsSeparator(rest[i], separator)) {
            last = i;
            break;
        }
    }
    std::string parent = RootFolder(root, separator);
    if (last == std::string_view::npos) {
        return parent;
    }
    std::string_view head = rest.substr(0, last);
    // Doubled separators are dropped as well: "/a//b" gives "/a".
    DropTrailingSeparators(head, separator);
    if (head.empty()) {
        return parent;
    }
    if (!parent.empty() && !IsSeparator(parent.back(), separator)) {
        parent += separator;
    }
    return parent + std::string(head);
}

std::string OpeningFolder(std::string_view field, char separator, const FolderExists& exists) {
    std::string candidate(field);
    if (separator == '\\' && candidate.size() == 2 && HasDrive(candidate)) {
        // Makes the test look at the drive's root, since Windows reads a bare "D:" as the current
        // folder on that drive.
        candidate += separator;
    }
    while (!candidate.empty()) {
        if (exists(candidate)) {
            return candidate;
        }
        candidate = ParentFolder(candidate, separator);
    }
    return std::string();
}

std::vector<std::string> MissingFolders(std::string_view folder, char separator,
                                        const FolderExists& exists) {
    std::vector<std::string> missing;
    for (std::string candidate(folder); !candidate.empty() && !exists(candidate);
         candidate = ParentFolder(candidate, separator)) {
        missing.push_back(candidate);
    }
    // Collected from the innermost outwards, then turned round so that each folder follows its
    // parent: if only "/a" exists, "/a/b/c" gives "/a/b", "/a/b/c".
    std::reverse(missing.begin(), missing.end());
    return missing;
}

std::string ChosenFolder(std::string_view openFolder, std::string_view typed,
                         std::string_view proposed, char separator) {
    SplitPath chosen = Split(openFolder, separator);
    std::string_view rest = typed;
    std::string root;
    if (TakeRoot(rest, separator, root)) {
        chosen.root = root;
        chosen.names.clear();
    } else if (separator == '\\' && !rest.empty() && IsSeparator(rest[0], separator)) {
        // "\dir": the open folder's drive.
        chosen.names.clear();
    }
    // Relative text continues from the open folder: "..\c" typed in "D:\a\b" gives "D:\a\c".
    AppendNames(rest, separator, chosen.names);
    // The proposed name stands for the folder it was accepted in.
    if (!chosen.names.empty() && chosen.names.back() == proposed) {
        chosen.names.pop_back();
    }
    return Join(chosen, separator);
}

}  // namespace vandrel::ui
