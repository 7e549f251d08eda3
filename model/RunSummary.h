#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "model/ActionRecord.h"

namespace vandrel {

// What a run did, counted from its action records as they were told.
struct RunCounts {
    std::uint64_t copies = 0;
    std::uint64_t copiedBytes = 0;
    std::uint64_t createdFolders = 0;
    std::uint64_t deletions = 0;  // files, links and folders, a removed folder as one
    std::uint64_t moves = 0;

    // Counts a successful action; a failed one is counted by the run among its errors.
    void Add(const ActionRecord& record) {
        if (!record.ok) {
            return;
        }
        switch (record.kind) {
            case ActionKind::Copy:
                ++copies;
                copiedBytes += record.bytes;
                break;
            case ActionKind::CreateDirectory:
                ++createdFolders;
                break;
            case ActionKind::Delete:
            case ActionKind::DeleteDirectory:
                ++deletions;
                break;
            case ActionKind::Move:
                ++moves;
                break;
            case ActionKind::ListingFailed:
            case ActionKind::LeftOut:
                break;
        }
    }
};

// The end of a run as its host shows it: the summary's two lines, the counts beneath them and
// the first failures with their reasons.
struct RunSummary {
    static constexpr std::size_t kFailuresKept = 5;

    std::string text;  // "ミラーリング終了。\r\n" and the error count, as the box always said
    RunCounts counts;
    unsigned errors = 0;
    bool stopped = false;  // the user or a signal stopped the run before its end
    std::chrono::milliseconds elapsed{0};
    std::time_t startTime = 0;
    std::time_t endTime = 0;
    // The first kFailuresKept failed actions, in the order they were told.
    std::vector<ActionRecord> failures;
};

}  // namespace vandrel
