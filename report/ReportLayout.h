#pragma once

#include <ctime>
#include <string>

// The fixed texts of Report.txt. A '\n' inside a text is a line end of its own; the writer
// turns every one into CR LF.
namespace vandrel::report {

inline constexpr const char kTitle[] = "==== Vandrel Mirroring Report ====";
inline constexpr const char kStartBanner[] =
    "\n=====================ミラーリング開始=====================\n";
inline constexpr const char kEndBanner[] =
    "\n=====================ミラーリング終了=====================\n\n";
// Before the end banner of a run that was stopped before its end.
inline constexpr const char kStoppedLine[] = "ミラーリングを中止しました。";

// From "SOURCE" to "DESTINATION", the fields exactly as given.
std::string FoldersLine(const std::string& source, const std::string& destination);

// "  2001/4/5 9:07:03": two spaces, year, month and day without leading zeros, the hour 0 to 23
// without leading zero, minutes and seconds with two digits.
std::string FormatStartTime(const std::tm& localTime);

}  // namespace vandrel::report
