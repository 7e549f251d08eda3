/*
 * Compares file write times at the resolution a file system keeps: StepOf maps a time to the step
 * that holds it, WithinOneStep measures the distance between two times.
 */
#include "engine/TimeStep.h"

namespace vandrel {
namespace {

// Rounds down where plain division rounds towards zero: -3 / 2 is -1 with a remainder, so the
// result is -2.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if (value % divisor != 0 && value < 0) {
        --quotient;
    }
    return quotient;
}

}  // namespace

TimeStepIndex StepOf(std::int64_t seconds, std::uint32_t nanoseconds, std::int64_t step) {
    // Also keeps a step of zero from becoming a divisor below.
    if (step <= 1) {
        return {seconds, nanoseconds};
    }
    if (step < kNanosecondsPerSecond) {
        return {seconds, nanoseconds / step};
    }
    return {FloorDivide(seconds, step / kNanosecondsPerSecond), 0};
}

bool WithinOneStep(const FileTime& kept, const FileTime& given, std::int64_t step) {
    if (step < 1) {
        step = 1;
    }
    const std::int64_t seconds = kept.seconds - given.seconds;
    // Beyond a few seconds more than the step the difference needs no nanoseconds (and could
    // not be held in them).
    const std::int64_t stepSeconds = step / kNanosecondsPerSecond + 1;
    if (seconds > stepSeconds || seconds < -stepSeconds) {
        return false;
    }
    std::int64_t difference = seconds * kNanosecondsPerSecond +
                              static_cast<std::int64_t>(kept.nanoseconds) -
                              static_cast<std::int64_t>(given.nanoseconds);
    if (difference < 0) {
        difference = -difference;
    }
    // Strict: with a step of 1 just equal times pass.
    return difference < step;
}

}  // namespace vandrel
