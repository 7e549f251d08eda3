/*
 * Supplies the small platform-dependent pieces for POSIX: closing and duplicating descriptors,
 * temporary names, path separators and case folding. Folding decodes a name character by
 * character, lowers each code point in a fixed UTF-8 locale and encodes it again, so the user's
 * locale settings have no influence on the result.
 */
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <random>

#include "base/CommandLineText.h"
#include "base/FileHandle.h"
#include "base/PathText.h"
#include "base/Utf8.h"

namespace vandrel {

const char kPathSeparator = '/';

bool CloseNativeHandle(std::intptr_t native) {
    return close(static_cast<int>(native)) == 0;
}

std::string NewTemporaryFileName() {
    // One generator per thread, seeded on first use, so no lock is needed.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return TemporaryFileName(generator());
}

std::intptr_t DuplicateNativeHandle(std::intptr_t native) {
    // The copy is closed on exec from the start; setting the flag in a second call would leave a
    // gap in which a child could inherit it.
    const int fd = fcntl(static_cast<int>(native), F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? FileHandle::kNoNative : fd;
}

std::string WithNativeSeparators(std::string path) {
    return path;
}

bool IsPlatformHelpSwitch(std::string_view argument) {
    (void)argument;
    return false;
}

namespace {

locale_t Utf8Locale() {
    // Created once and kept for the life of the process. If that fails it stays null, and
    // FoldLetterCase lowers ASCII alone.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::string FoldLetterCase(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    const locale_t locale = Utf8Locale();
    for (std::size_t at = 0; at < name.size();) {
        const unsigned char lead = static_cast<unsigned char>(name[at]);
        if (lead < 0x80) {
            folded += (lead >= 'A' && lead <= 'Z') ? static_cast<char>(lead + ('a' - 'A'))
                                                   : static_cast<char>(lead);
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(name, at, code, /*allowSurrogates=*/false);
        // A byte that cannot be decoded is kept and skipped singly, so the loop advances and the
        // rest is still folded.
        if (length == 0 || locale == static_cast<locale_t>(0)) {
            folded += name[at];
            ++at;
            continue;
        }
        // C3 89 decodes to U+00C9, is lowered to U+00E9 and goes out as C3 A9.
        const wint_t lower = towlower_l(static_cast<wint_t>(code), locale);
        EncodeUtf8(static_cast<char32_t>(lower), folded);
        at += length;
    }
    return folded;
}

}  // namespace vandrel
