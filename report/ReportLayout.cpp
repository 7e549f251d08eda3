/*
 * Builds heading texts for the report; neither ends its line, so the caller adds the line end.
 */
#include "report/ReportLayout.h"

#include <cstdio>

namespace vandrel::report {

std::string FoldersLine(const std::string& source, const std::string& destination) {
    return "From \"" + source + "\" to \"" + destination + "\"";
}

std::string FormatStartTime(const std::tm& localTime) {
    char text[64];
    // std::tm counts years from 1900 and months from 0.
    std::snprintf(text, sizeof text, "  %d/%d/%d %d:%02d:%02d", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    return text;
}

}  // namespace vandrel::report
