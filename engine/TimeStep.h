#pragma once

#include <compare>
#include <cstdint>

#include "engine/FileSystem.h"

namespace vandrel {

// The step a write time falls in, for a file system that keeps times in steps of `step`
// nanoseconds: a step below a second divides the second, one of a second or more is taken in
// whole seconds (2 s on FAT). Times before 1970 fall in the right step too.
struct TimeStepIndex {
    std::int64_t seconds = 0;  // whole seconds, or whole steps for steps of a second and more
    std::int64_t part = 0;     // the step within the second
    friend auto operator<=>(const TimeStepIndex&, const TimeStepIndex&) = default;
};
TimeStepIndex StepOf(std::int64_t seconds, std::uint32_t nanoseconds, std::int64_t step);

// True when the two times lie less than one step apart: the one a file system kept of the
// other, whichever way it rounds (FAT rounds down on Linux, up on Windows).
bool WithinOneStep(const FileTime& kept, const FileTime& given, std::int64_t step);

}  // namespace vandrel
