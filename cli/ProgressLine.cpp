/*
 * Keeps one status line current by overwriting it in place. ProgressMade stores the latest counts
 * and Draw writes them out through Text, while ActionDone only prompts another Draw of the counts
 * already held. Nothing appears before the first ProgressMade, and both callers share one rate
 * limit.
 */
#include "cli/ProgressLine.h"

#include <cstdint>
#include <ostream>
#include <string>

#include "report/SummaryText.h"

namespace vandrel::cli {

ProgressLine::ProgressLine(std::ostream& err, Clock clock) : err_(err), clock_(std::move(clock)) {}

std::string ProgressLine::Text(const RunProgress& progress, std::chrono::milliseconds elapsed) {
    const std::uint64_t total = progress.actionsPlanned + progress.bytesPlanned;
    const std::uint64_t done = progress.actionsDone + progress.bytesDone;
    std::uint64_t percent = 0;
    if (total > 0) {
        // Above this total, done * 100 could overflow, so the total is divided first instead.
        constexpr std::uint64_t kLargest = UINT64_MAX / 100;
        percent = done >= total       ? 100
                  : total <= kLargest ? done * 100 / total
                                      : done / (total / 100);
        // Only the divided form gets here: total / 100 rounds down, so the quotient can reach 100
        // just short of the end.
        if (percent > 99 && done < total) {
            percent = 99;
        }
    }
    std::string text = "進行状況 " + report::FormatCount(progress.actionsDone) + "/" +
                       report::FormatCount(progress.actionsPlanned) + " 件, " +
                       report::FormatBytes(progress.bytesDone) + "/" +
                       report::FormatBytes(progress.bytesPlanned) + " (" + std::to_string(percent) +
                       "%)";
    // The time left, from the pace so far.
    if (elapsed >= std::chrono::seconds(1) && done > 0 && done < total) {
        // With 25 of 100 units done in 2000 ms, this gives 2.0 * 75 / 25 = 6 seconds.
        const double left = static_cast<double>(elapsed.count()) / 1000.0 *
                            static_cast<double>(total - done) / static_cast<double>(done);
        text += " 残り約 " + std::to_string(static_cast<long long>(left + 0.5)) + " 秒";
    }
    return text;
}

void ProgressLine::ActionDone(const ActionRecord& record) {
    (void)record;
    Draw();
}

void ProgressLine::ProgressMade(const RunProgress& progress) {
    if (!known_) {
        known_ = true;
        started_ = clock_();
    }
    progress_ = progress;
    Draw();
}

void ProgressLine::Draw() {
    if (!known_) {
        return;  // nothing honest to show before the plan's total
    }
    const auto now = clock_();
    // A zero lastDrawn_ means never drawn, so the first draw skips the wait. Clear leaves
    // lastDrawn_ alone, so an erased line returns only after the interval.
    if (lastDrawn_ != std::chrono::steady_clock::time_point{} && now - lastDrawn_ < kInterval) {
        return;
    }
    lastDrawn_ = now;
    err_ << "\r"
         << Text(progress_, std::chrono::duration_cast<std::chrono::milliseconds>(now - started_))
         << "\x1b[K" << std::flush;
    drawn_ = true;
}

void ProgressLine::Clear() {
    if (drawn_) {
        err_ << "\r\x1b[K" << std::flush;
        drawn_ = false;
    }
}

}  // namespace vandrel::cli
