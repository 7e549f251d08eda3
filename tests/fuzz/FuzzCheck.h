#pragma once

#include <cstdio>
#include <cstdlib>

namespace vandrel::fuzz {

// Stops the run at a broken promise and names the line of the check.
inline void Check(bool condition, int line) {
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

}  // namespace vandrel::fuzz

#define CHECK(condition) ::vandrel::fuzz::Check((condition), __LINE__)
