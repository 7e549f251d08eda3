#pragma once

#include <string>

#include "model/ActionRecord.h"

namespace vandrel::report {

// The report line of one action, without its line end: "Copy : " and the source path for a
// copy, the time-stamp outcome after it when that failed, "...Failure !!" after a failed action;
// "Move : " with the old and the new destination path, " -> " between them, for a move.
// The paths in it have their control characters escaped (EscapeControls), so that a name can
// neither break the line nor send codes to a terminal that shows it.
std::string ActionLine(const ActionRecord& record);

// `path` with every character that can break a line or drive a terminal written as \xHH, two
// upper-case hexadecimal digits: the C0 controls below 0x20 (a line feed as \x0A), DEL 0x7F,
// the C1 controls U+0080..U+009F (U+0085 as \x85), and bytes 0x80..0x9F that are no part of a
// valid UTF-8 character (a raw 0x9B as \x9B). The line and paragraph separators are written
// \u2028 and \u2029. Every other character, a backslash included, and every other byte stay.
std::string EscapeControls(const std::string& path);

}  // namespace vandrel::report
