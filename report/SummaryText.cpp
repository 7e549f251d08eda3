/*
 * Turns a run's counts, sizes, time and failures into Japanese summary texts. CountsLine and
 * FailureDetails compose whole texts from the formatters for single numbers. The functions keep no
 * state and use integer arithmetic only, so rounding doesn't depend on floating point.
 */
#include "report/SummaryText.h"

#include "base/ErrorText.h"
#include "report/ActionLine.h"

namespace vandrel::report {

std::string FormatCount(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Goes from the right, so an inserted comma never shifts the positions still to come: 1234567
    // becomes 1234,567, then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

std::string FormatBytes(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    // Tenths of the unit, rounded; a value that rounds up to 1024.0 reads as the next unit.
    std::uint64_t unit = 1024;
    std::size_t index = 0;
    for (;;) {
        // Whole units and remainder are scaled apart, so bytes * 10 can't overflow. For 1536 this
        // gives 10 + 5 = 15, shown as "1.5 KB".
        const std::uint64_t tenths = bytes / unit * 10 + (bytes % unit * 10 + unit / 2) / unit;
        // 1048575 bytes round to 10240 tenths of a KB, so the next pass gives "1.0 MB". TB has no
        // successor and simply grows, with commas.
        if (tenths < 10240 || index + 1 == std::size(kUnits)) {
            return FormatCount(tenths / 10) + "." + std::to_string(tenths % 10) + " " +
                   kUnits[index];
        }
        unit *= 1024;
        ++index;
    }
}

std::string FormatDuration(std::chrono::milliseconds elapsed) {
    // A negative time counts as zero. 59500 ms round up to 60 seconds before the split, giving
    // "1分0秒" and never 60 seconds.
    const std::int64_t total = elapsed.count() < 0 ? 0 : (elapsed.count() + 500) / 1000;
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t seconds = total % 60;
    std::string text;
    if (hours > 0) {
        text += std::to_string(hours) + "時間";
    }
    if (hours > 0 || minutes > 0) {
        text += std::to_string(minutes) + "分";
    }
    return text + std::to_string(seconds) + "秒";
}

std::string CountsLine(const RunSummary& summary) {
    const RunCounts& counts = summary.counts;
    std::string line = "コピー " + FormatCount(counts.copies) + " 個 (" +
                       FormatBytes(counts.copiedBytes) + ")、フォルダ作成 " +
                       FormatCount(counts.createdFolders) + " 個、削除 " +
                       FormatCount(counts.deletions) + " 個";
    if (counts.moves != 0) {
        line += "、移動 " + FormatCount(counts.moves) + " 個";
    }
    return line + "、所要時間 " + FormatDuration(summary.elapsed);
}

std::string FailureDetails(const RunSummary& summary) {
    std::string text;
    for (const ActionRecord& failure : summary.failures) {
        text += ActionLine(failure) + "\n";
        const std::string reason = failure.ok ? std::string() : ErrorReason(failure.error);
        if (!reason.empty()) {
            text += "  理由: " + reason + "\n";
        }
    }
    // The list may hold fewer records than there were errors: 12 errors with 10 records leave 2.
    // The comparison also keeps the unsigned subtraction from wrapping.
    if (summary.errors > summary.failures.size()) {
        text += "ほか " + FormatCount(summary.errors - summary.failures.size()) + " 個のエラー\n";
    }
    return text;
}

}  // namespace vandrel::report
