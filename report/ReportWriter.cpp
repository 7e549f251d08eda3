/*
 * Puts report text into the file under one mutex, shared by the callers and a flusher thread that
 * lives from a successful Open to Close. Writing only marks the file dirty; the flusher, Flush or
 * WriteLast hands it on and clears the mark. A failed write, flush or close sets a flag that lasts
 * until the next Open and decides what Close returns.
 */
#include "report/ReportWriter.h"

namespace vandrel {
namespace {

// Lines reach the file this often, without a flush per line.
constexpr std::chrono::milliseconds kFlushInterval{500};

}  // namespace

ReportWriter::~ReportWriter() {
    Close();
}

bool ReportWriter::Open(const std::string& path, ReportMode mode) {
    // Ends an earlier flusher first: assigning to a std::thread that is still joinable would
    // terminate the process.
    Close();
    const std::lock_guard lock(mutex_);
    failed_ = false;
    dirty_ = false;
    lastWritten_ = false;
    closing_ = false;
    if (mode == ReportMode::None ||
        !file_.Open(path, mode == ReportMode::Append ? StoredTextFile::Existing::Keep
                                                     : StoredTextFile::Existing::Truncate)) {
        return false;
    }
    flusher_ = std::thread([this] { FlushWhileOpen(); });
    return true;
}

bool ReportWriter::IsOpen() const {
    const std::lock_guard lock(mutex_);
    return file_.IsOpen();
}

bool ReportWriter::Failed() const {
    const std::lock_guard lock(mutex_);
    return failed_;
}

unsigned ReportWriter::Replacements() const {
    const std::lock_guard lock(mutex_);
    return file_.Replacements();
}

void ReportWriter::FlushWhileOpen() {
    std::unique_lock lock(mutex_);
    while (!closing_) {
        // The wait releases the mutex, so writers get in between flushes; Close cuts it short.
        // Text still dirty then is flushed once more before the loop ends.
        wake_.wait_for(lock, kFlushInterval, [this] { return closing_; });
        if (dirty_) {
            dirty_ = false;
            if (!file_.Flush()) {
                failed_ = true;
            }
        }
    }
}

void ReportWriter::Put(const char* data, std::size_t size) {
    if (size != 0 && !file_.Write(std::string_view(data, size))) {
        failed_ = true;
    }
}

// The caller must hold the mutex. "a\nb" with LineEnd::With becomes "a\r\nb\r\n".
void ReportWriter::Write(const std::string& text, LineEnd lineEnd) {
    if (!file_.IsOpen() || lastWritten_) {
        return;
    }
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        Put(text.data() + start, at - start);
        Put("\r\n", 2);
        start = at + 1;
    }
    Put(text.data() + start, text.size() - start);
    if (lineEnd == LineEnd::With) {
        Put("\r\n", 2);
    }
    dirty_ = true;
}

void ReportWriter::WriteReport(const std::string& text, LineEnd lineEnd) {
    const std::lock_guard lock(mutex_);
    Write(text, lineEnd);
}

void ReportWriter::Flush() {
    const std::lock_guard lock(mutex_);
    dirty_ = false;
    if (!file_.Flush()) {
        failed_ = true;
    }
}

bool ReportWriter::WriteLast(const std::string& text, std::chrono::milliseconds wait) {
    const std::unique_lock lock(mutex_, wait);
    if (!lock.owns_lock()) {
        return false;
    }
    if (file_.IsOpen() && !lastWritten_) {
        Write(text, LineEnd::With);
        lastWritten_ = true;
        dirty_ = false;
        if (!file_.Flush()) {
            failed_ = true;
        }
    }
    // True means only that the lock was obtained: a failed write shows in failed_, and a closed
    // report also gives true.
    return true;
}

bool ReportWriter::Close() {
    std::unique_lock lock(mutex_);
    if (flusher_.joinable()) {
        closing_ = true;
        wake_.notify_all();
        // The flusher needs the mutex to leave its wait, so joining while holding it would hang.
        lock.unlock();
        flusher_.join();
        lock.lock();
    }
    if (file_.IsOpen() && !file_.Close()) {
        failed_ = true;
    }
    return !failed_;
}

}  // namespace vandrel
