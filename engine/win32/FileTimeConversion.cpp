/*
 * Converts between FILETIME ticks and the engine's seconds and nanoseconds, and derives the step
 * of write times from a file system's name. Both conversions shift by the same epoch difference.
 * Only the way to FILETIME can fail, because FileTime can hold times that a FILETIME cannot.
 */
#include "engine/win32/FileTimeConversion.h"

#include <cwctype>
#include <limits>

namespace vandrel::win32 {
namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11'644'473'600;

}  // namespace

FileTime ToFileTime(const FILETIME& time) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    FileTime result;
    // Without this case, zero would come out as a real date in 1601.
    if (ticks == 0) {
        return result;
    }
    // Every FILETIME lies after 1601, so the quotient is never negative.
    const std::uint64_t seconds = ticks / kTicksPerSecond;
    // For example, 116444736000000000 ticks are 11644473600 seconds, which becomes 0, the Unix
    // epoch.
    result.seconds = static_cast<std::int64_t>(seconds) - kEpochDifference;
    result.nanoseconds = static_cast<std::uint32_t>((ticks % kTicksPerSecond) * 100);
    result.present = true;
    return result;
}

bool FromFileTime(const FileTime& time, FILETIME& result) {
    if (time.nanoseconds >= 1'000'000'000) {
        return false;
    }
    const std::int64_t sinceWindowsEpoch = time.seconds + kEpochDifference;
    // The second taken off leaves room for the fraction added below, so the tick count stays
    // within a signed 64-bit value.
    constexpr std::int64_t kLargestSeconds =
        std::numeric_limits<std::int64_t>::max() / kTicksPerSecond - 1;
    if (sinceWindowsEpoch < 0 || sinceWindowsEpoch > kLargestSeconds) {
        return false;
    }
    // The division drops what is finer than a tick: 150 ns becomes one tick and reads back as 100
    // ns.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(sinceWindowsEpoch) * kTicksPerSecond + time.nanoseconds / 100;
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

std::int64_t WriteTimeStep(std::wstring_view fileSystemName) {
    // Volume names are compared without regard to case: Windows reports "FAT32" and "exFAT".
    auto is = [&](std::wstring_view name) {
        // Comparing the lengths first keeps the index below valid for both names, and keeps "FAT"
        // from matching the start of "FAT32".
        if (fileSystemName.size() != name.size()) {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (std::towupper(fileSystemName[i]) != std::towupper(name[i])) {
                return false;
            }
        }
        return true;
    };
    constexpr std::int64_t kTick = 100;
    if (is(L"exFAT")) {
        return 10'000'000;  // its write times keep 10 ms beside the 2-second field
    }
    return is(L"FAT") || is(L"FAT12") || is(L"FAT16") || is(L"FAT32") ? 2 * kNanosecondsPerSecond
                                                                      : kTick;
}

}  // namespace vandrel::win32
