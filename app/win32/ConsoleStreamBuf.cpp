/*
 * Gathers stream output in pending_ and passes it on through Flush, which writes UTF-16 to a
 * console and unchanged bytes to any other handle. overflow and xsputn call it once 4096 bytes are
 * waiting, sync when the stream is flushed, and the destructor for what is left. Except in the
 * destructor, an unfinished UTF-8 character at the end stays in pending_ until its remaining bytes
 * arrive.
 */
#include "app/win32/ConsoleStreamBuf.h"

#include <algorithm>

#include "base/win32/WideText.h"

namespace vandrel::cli {
namespace {

// The length of `text` without a UTF-8 character cut off at its end, which waits for the
// rest before it goes to the console.
std::size_t CompleteLength(const std::string& text) {
    std::size_t back = 0;
    while (back < text.size() && back < 4 &&
           (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xC0) == 0x80) {
        ++back;
    }
    // Only continuation bytes and no lead: nothing tells how many are still to come, so all of it
    // goes out.
    if (back == text.size()) {
        return text.size();
    }
    const unsigned char lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
    std::size_t needed = 1;
    if (lead >= 0xF0) {
        needed = 4;
    } else if (lead >= 0xE0) {
        needed = 3;
    } else if (lead >= 0xC0) {
        needed = 2;
    }
    // Text ending in E3 81 has back 1 and needed 3; 2 < 3, so the length stops before E3.
    return back + 1 < needed ? text.size() - 1 - back : text.size();
}

}  // namespace

ConsoleStreamBuf::ConsoleStreamBuf(HANDLE handle) : handle_(handle) {
    DWORD mode = 0;
    // NUL is a character device too; GetConsoleMode tells a console from it.
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
               GetFileType(handle_) == FILE_TYPE_CHAR && GetConsoleMode(handle_, &mode) != 0;
}

ConsoleStreamBuf::~ConsoleStreamBuf() {
    // No more bytes can follow, so even a cut-off character is written now.
    Flush(true);
}

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        pending_ += traits_type::to_char_type(c);
        if (pending_.size() >= 4096 && !Flush(false)) {
            return traits_type::eof();
        }
    }
    return traits_type::not_eof(c);
}

std::streamsize ConsoleStreamBuf::xsputn(const char* data, std::streamsize size) {
    pending_.append(data, static_cast<std::size_t>(size));
    if (pending_.size() >= 4096 && !Flush(false)) {
        return 0;
    }
    return size;
}

int ConsoleStreamBuf::sync() {
    return Flush(false) ? 0 : -1;
}

bool ConsoleStreamBuf::Flush(bool all) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
        // No handle at all (started without a console or redirection, as by the task
        // scheduler): the text goes nowhere, which is no failed write.
        pending_.clear();
        return true;
    }
    const std::size_t length = all ? pending_.size() : CompleteLength(pending_);
    if (length == 0) {
        return true;
    }
    bool ok = true;
    if (console_) {
        const std::wstring wide = win32::Widen(std::string_view(pending_).substr(0, length));
        std::size_t done = 0;
        while (ok && done < wide.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            // A call that reports success but writes nothing ends the loop, which would otherwise
            // not advance.
            ok = WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr) != 0 &&
                 written > 0;
            done += written;
        }
    } else {
        std::size_t done = 0;
        while (ok && done < length) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1 << 20));
            ok = WriteFile(handle_, pending_.data() + done, chunk, &written, nullptr) != 0 &&
                 written > 0;
            done += written;
        }
    }
    // Erased after a failure too, so a later Flush does not send the same text again.
    pending_.erase(0, length);
    return ok;
}

}  // namespace vandrel::cli
