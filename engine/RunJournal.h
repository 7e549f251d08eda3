#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileSystem.h"

namespace vandrel {

// What one line of a run's journal says the run did at the destination. Paths are relative to
// the destination's top, with `/` between their parts.
enum class JournalAction {
    Copied,    // a file copied where none was
    Replaced,  // a file replaced; its old version is at versions/<stamp>/path
    Deleted,   // a file or link moved to versions/<stamp>/path
    Removed,   // a folder moved to versions/<stamp>/path
    Created,   // a folder created
    Moved,     // an entry renamed from `path` to `newPath`
};

struct JournalLine {
    JournalAction action = JournalAction::Copied;
    std::string path;
    std::string newPath;  // Moved only
};

struct JournalCounts {
    unsigned long long copied = 0;
    unsigned long long replaced = 0;
    unsigned long long deleted = 0;
    unsigned long long removed = 0;
    unsigned long long created = 0;
    unsigned long long moved = 0;
    unsigned long long Total() const {
        return copied + replaced + deleted + removed + created + moved;
    }
    void Add(JournalAction action);
    friend bool operator==(const JournalCounts&, const JournalCounts&) = default;
};

// The journal a run keeps at `<destination>/.vandrel/runs/<stamp>.log`: UTF-8 text with LF line
// ends, `vandrel-journal 1`, `started <stamp> <unix seconds>`, for an undo `undo-of <stamp>`,
// one line per action done (fields split by one TAB; backslash, TAB and LF in names written as
// `\\`, `\t`, `\n`) and, for a run that finished, `finished <unix seconds> copied=N ...`.
// A journal without its last line belongs to an interrupted run, whose lines still hold.
class RunJournal {
  public:
    // Reads `text`, the journal of the file `<stamp>.log`. False with `problem` (in Japanese,
    // naming the line) on anything it does not know: an undo never guesses at a line.
    static bool Parse(std::string_view text, const std::string& stamp, RunJournal& journal,
                      std::string& problem);

    // The text of each part, for a writer of journals.
    static std::string HeaderText(const std::string& stamp, std::int64_t started,
                                  const std::string& undoOf);
    static std::string LineText(const JournalLine& line);
    static std::string FinishedText(std::int64_t finished, const JournalCounts& counts);
    // `\\`, `\t`, `\n` for backslash, TAB and LF.
    static std::string Escape(std::string_view name);

    // True for a name of the runs folder: `YYYY-MM-DD_HHMMSS`, perhaps `_N`, then `.log`.
    static bool IsJournalName(std::string_view fileName);
    // "2026-12-21 06:15:00" for the stamp 2026-12-21_061500 (" (2)" added for a suffix _2).
    static std::string StampText(const std::string& stamp);
    // "コピー 3 個、置換 1 個、削除 2 個、フォルダ作成 1 個": deleted files and removed folders
    // together, renames only where there are any.
    static std::string CountsText(const JournalCounts& counts);
    // The local time `when` as a stamp, without any suffix.
    static std::string StampOf(std::int64_t when);

    std::string stamp;
    std::int64_t started = 0;
    std::string undoOf;  // the stamp of the run this one took back; empty for a mirror run
    bool finished = false;
    std::int64_t finishedAt = 0;
    // From the `finished` line, else counted from the lines.
    JournalCounts counts;
    std::vector<JournalLine> lines;
};

// One entry of `.vandrel/runs/`: its journal, or why it could not be read.
struct RunRecord {
    std::string stamp;
    bool readable = false;
    std::string problem;  // when not readable
    RunJournal journal;   // when readable
};

// One line of the list of runs: its time, 完了 or 中断, for an undo the run it took back, and its
// counts; for a journal that cannot be read, why.
std::string RunLine(const RunRecord& run);

// The runs kept for `destination`, newest first (by start time, then by suffix). Empty when the
// destination keeps none. False with `problem` when the destination or its runs folder cannot
// be read. `.vandrel` and `runs` are entered without following links.
bool ListRuns(FileSystem& fileSystem, const std::string& destination, std::vector<RunRecord>& runs,
              std::string& problem);

}  // namespace vandrel
