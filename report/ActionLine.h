#pragma once

#include <string>

#include "report/ActionRecord.h"

namespace vandrel::report {

// The report line of one action, without its line end: "Copy : " and the source path for a
// copy, the time-stamp outcome after it when that failed, "...Failure !!" after a failed action.
std::string ActionLine(const ActionRecord& record);

}  // namespace vandrel::report
