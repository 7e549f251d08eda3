#include <atomic>
#include <random>

#include "base/CommandLineText.h"
#include "base/FileHandle.h"
#include "base/PathText.h"
#include "base/Utf8.h"
#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel {

const char kPathSeparator = '\\';

bool CloseNativeHandle(std::intptr_t native) {
    return CloseHandle(reinterpret_cast<HANDLE>(native)) != 0;
}

std::string NewTemporaryFileName() {
    // Seeded afresh on each call from the clock, the process and a counter, so that two
    // processes starting together draw apart.
    static std::atomic<std::uint64_t> counter{0};
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    std::mt19937_64 generator(static_cast<std::uint64_t>(ticks.QuadPart) ^
                              (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                              (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL));
    return TemporaryFileName(generator());
}

std::intptr_t DuplicateNativeHandle(std::intptr_t native) {
    HANDLE copy = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(native), process, &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return FileHandle::kNoNative;
    }
    return reinterpret_cast<std::intptr_t>(copy);
}

std::string WithNativeSeparators(std::string path) {
    // In UTF-8 the byte of `/` never occurs inside a multi-byte character.
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

bool IsPlatformHelpSwitch(std::string_view argument) {
    return argument == "/?";
}

namespace {

// The system's lower-case conversion, independent of the user's locale so that both names of
// a comparison always fold alike.
std::string FoldRun(std::string_view run) {
    std::wstring wide = win32::Widen(run);
    if (wide.empty()) {
        return std::string(run);
    }
    const int size = static_cast<int>(wide.size());
    std::wstring lower(wide.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), size,
                                     lower.data(), size, nullptr, nullptr, 0);
    if (length == size) {
        return win32::Narrow(lower);
    }
    CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return win32::Narrow(wide);
}

}  // namespace

std::string FoldLetterCase(std::string_view name) {
    // Runs of valid text are folded; a byte that is no UTF-8 stays as it is.
    std::string folded;
    folded.reserve(name.size());
    std::size_t runStart = 0;
    std::size_t at = 0;
    auto flush = [&](std::size_t end) {
        if (end > runStart) {
            folded += FoldRun(name.substr(runStart, end - runStart));
        }
    };
    while (at < name.size()) {
        char32_t code = 0;
        // A lone surrogate's three-byte form is part of a Windows name: keep it in the run.
        const std::size_t length = DecodeUtf8(name, at, code, /*allowSurrogates=*/true);
        if (length == 0) {
            flush(at);
            folded += name[at];
            ++at;
            runStart = at;
            continue;
        }
        at += length;
    }
    flush(at);
    return folded;
}

}  // namespace vandrel
