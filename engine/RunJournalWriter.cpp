/*
 * Collects a run's journal lines in memory and passes them to one file, which is created with the
 * first text written out. Record builds the text and the counts, WriteOut and Flush push it on,
 * and Finish adds the closing line from those counts. One mutex guards the shared state, and the
 * first error is kept and stops later writing.
 */
#include "engine/RunJournalWriter.h"

#include <memory>

#include "engine/VersionStore.h"

namespace vandrel {

RunJournalWriter::RunJournalWriter(FileSystem& fileSystem, VersionStore& store)
    : fileSystem_(fileSystem), store_(store) {}

RunJournalWriter::~RunJournalWriter() = default;

void RunJournalWriter::Record(JournalAction action, std::string_view path,
                              std::string_view newPath) {
    std::lock_guard lock(mutex_);
    // Lines that come after Finish are dropped, so the closing line stays last and its counts
    // match the lines above it.
    if (finished_) {
        return;
    }
    if (!anything_) {
        anything_ = true;
        pending_ = RunJournal::HeaderText(store_.Stamp(),
                                          static_cast<std::int64_t>(store_.StartTime()), {});
    }
    counts_.Add(action);
    pending_ += RunJournal::LineText(JournalLine{action, std::string(path), std::string(newPath)});
    // A level may make a hundred thousand folders before its first copy's batch writes the
    // lines out; the file takes them as they come instead of a text that large.
    if (pending_.size() >= kPendingLimit) {
        WriteOutLocked();
    }
}

void RunJournalWriter::WriteOutLocked() {
    if (pending_.empty() || !error_.ok()) {
        return;
    }
    if (!file_.IsOpen()) {
        const std::shared_ptr<FileHandle> runs = store_.RunsFolder();
        if (runs) {
            file_ = fileSystem_.CreateFileAt(*runs, store_.Stamp() + ".log");
        }
        if (!file_.IsOpen()) {
            error_ = FileError::Last(FileStep::Open);
            // There may be no native error to fetch, for instance when RunsFolder gave no folder;
            // the Open step with code 0 is then recorded instead.
            if (error_.ok()) {
                error_ = FileError(FileStep::Open, 0);
            }
            return;
        }
    }
    error_ = fileSystem_.AppendFile(file_, pending_);
    pending_.clear();
}

void RunJournalWriter::WriteOut() {
    std::lock_guard lock(mutex_);
    WriteOutLocked();
}

FileError RunJournalWriter::Flush() {
    std::lock_guard lock(mutex_);
    WriteOutLocked();
    if (file_.IsOpen() && error_.ok()) {
        error_ = fileSystem_.FlushFile(file_);
    }
    return error_;
}

FileError RunJournalWriter::Finish(std::time_t now) {
    std::lock_guard lock(mutex_);
    // With nothing recorded no file is made, and a second call only returns the stored result.
    if (finished_ || !anything_) {
        finished_ = true;
        return error_;
    }
    finished_ = true;
    pending_ += RunJournal::FinishedText(static_cast<std::int64_t>(now), counts_);
    WriteOutLocked();
    if (file_.IsOpen() && error_.ok()) {
        error_ = fileSystem_.FlushFile(file_);
    }
    // The handle is closed even after an earlier error, but a close failure never replaces that
    // error.
    if (file_.IsOpen() && !file_.Close() && error_.ok()) {
        error_ = FileError(FileStep::Close, 0);
    }
    return error_;
}

FileError RunJournalWriter::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace vandrel
