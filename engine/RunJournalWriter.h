#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "base/FileError.h"
#include "base/FileHandle.h"
#include "engine/FileSystem.h"
#include "engine/RunJournal.h"

namespace vandrel {

class VersionStore;

// Writes a run's journal, `.vandrel/runs/<stamp>.log`: UTF-8 lines ending in LF,
//   vandrel-journal 1
//   started <stamp> <unix seconds>
//   one line per action done, in plan order: copied|replaced|deleted|removed|created, a TAB, the
//   entry's path below the destination ('/' between names; backslash, TAB and LF in names
//   written as \\, \t and \n); moved, its old path and its new one
//   finished <unix seconds> copied=N replaced=N deleted=N removed=N created=N [moved=N]
// (the texts of RunJournal, which reads them back).
// The file is made with the first line to write, so a run that changed nothing leaves none.
// Record is called on the run's thread; WriteOut and Flush may come from the thread that
// commits copies.
class RunJournalWriter {
  public:
    RunJournalWriter(FileSystem& fileSystem, VersionStore& store);
    ~RunJournalWriter();
    RunJournalWriter(const RunJournalWriter&) = delete;
    RunJournalWriter& operator=(const RunJournalWriter&) = delete;

    // `path` is the entry's path below the destination, names joined by '/'; `newPath` the
    // place a moved entry went to (Moved only).
    void Record(JournalAction action, std::string_view path, std::string_view newPath = {});
    // Hands the lines recorded so far to the file system, to be put on the disk by the flush
    // that comes next (a batch's, before its copies are renamed into place).
    void WriteOut();
    // Writes out and puts the file on the disk.
    FileError Flush();
    // The closing line, flushed; the file is closed. Ok when nothing was ever recorded.
    FileError Finish(std::time_t now);
    // The first failure to write the journal, if any.
    FileError Error() const;

  private:
    static constexpr std::size_t kPendingLimit = 64u << 10;

    void WriteOutLocked();

    FileSystem& fileSystem_;
    VersionStore& store_;
    mutable std::mutex mutex_;
    FileHandle file_;
    std::string pending_;
    bool anything_ = false;
    bool finished_ = false;
    FileError error_;
    JournalCounts counts_;
};

}  // namespace vandrel
