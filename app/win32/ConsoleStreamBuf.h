#pragma once

#include <streambuf>
#include <string>

#include "base/win32/Windows.h"

namespace vandrel::cli {

// Standard output or error of the Windows program: UTF-8 bytes as they are to a file or a
// pipe, and to a console window the same text as UTF-16 through WriteConsoleW, so Japanese
// shows correctly whatever the console's code page.
class ConsoleStreamBuf final : public std::streambuf {
  public:
    explicit ConsoleStreamBuf(HANDLE handle);
    ~ConsoleStreamBuf() override;
    ConsoleStreamBuf(const ConsoleStreamBuf&) = delete;
    ConsoleStreamBuf& operator=(const ConsoleStreamBuf&) = delete;

    bool IsConsole() const { return console_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

  private:
    bool Flush(bool all);

    HANDLE handle_;
    bool console_ = false;
    std::string pending_;
};

}  // namespace vandrel::cli
