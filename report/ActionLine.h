#pragma once

#include <string>

#include "report/ActionRecord.h"

namespace vandrel::report {

// The report line of one action, without its line end: "Copy : " and the source path for a
// copy, the time-stamp outcome after it when that failed, "...Failure !!" after a failed action.
// The paths in it have their control characters escaped (EscapeControls), so that a name can
// neither break the line nor send codes to a terminal that shows it.
std::string ActionLine(const ActionRecord& record);

// `path` with every byte below 0x20 and 0x7F (DEL) written as \xHH, two upper-case hexadecimal
// digits (a line feed as \x0A). Every other byte, a backslash and invalid UTF-8 included, stays.
std::string EscapeControls(const std::string& path);

}  // namespace vandrel::report
