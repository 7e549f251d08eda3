#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/StoredTextFile.h"
#include "model/MirrorOptions.h"

namespace vandrel {

// Whether a text written to the report ends its line.
enum class LineEnd { Without, With };

// Report.txt of one run: open only between the start and the end of a run and only when the
// report mode is not None. Every line end, also each '\n' inside a text, is written as CR LF.
// A failed write is remembered, not retried, so the run can say so once at its end.
// What is written reaches the file within half a second (a thread of its own flushes), so a
// run that ends any way keeps its lines; each call may come from any thread.
class ReportWriter {
  public:
    ReportWriter() = default;
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;
    ~ReportWriter();

    // Overwrite creates or empties the file, Append keeps what it holds; either way writing goes
    // on at its end. False when the file cannot be opened: nothing is then ever written.
    bool Open(const std::string& path, ReportMode mode);
    bool IsOpen() const;

    // Writes `text`, then a line end when `lineEnd` is With; nothing when the report is not open
    // or its last text is written.
    void WriteReport(const std::string& text, LineEnd lineEnd);
    // Hands everything written so far to the file at once.
    void Flush();
    // Writes `text` with a line end as the report's last text, once, and flushes it; later
    // writes are dropped. Waits at most `wait` for a write in progress on another thread (which
    // may hang on a dead disk): false when it had to give up.
    bool WriteLast(const std::string& text, std::chrono::milliseconds wait);

    // Closes the file. False when a write or the close failed during this opening.
    bool Close();
    bool Failed() const;
    // Grows each time the writer put a new file in the report's place (on Windows, the turn of
    // a code-page report into UTF-8), so a run that checks the file's identity follows it.
    unsigned Replacements() const;

  private:
    void Put(const char* data, std::size_t size);
    void Write(const std::string& text, LineEnd lineEnd);
    void FlushWhileOpen();

    // Timed, so that the last words of a process can give up on a writer that hangs.
    mutable std::timed_mutex mutex_;
    std::condition_variable_any wake_;
    StoredTextFile file_;
    bool failed_ = false;
    bool dirty_ = false;
    bool lastWritten_ = false;
    bool closing_ = false;
    std::thread flusher_;
};

}  // namespace vandrel
