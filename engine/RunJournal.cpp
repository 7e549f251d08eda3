/*
 * Turns the journal of a run into text and back, and lists the journals kept below a destination.
 * The text is a magic line, a `started` line, an optional `undo-of` line, one line for each action
 * and, for a run that ended, a `finished` line with its counts. HeaderText, LineText and
 * FinishedText make these pieces, and Parse accepts them in that order only. ListRuns picks files
 * by name, passes each one's text to Parse and sorts the records newest first, and RunLine words a
 * record for display. Writer and reader share the action table and the escaping, so a change to
 * one side needs the same change on the other.
 */
#include "engine/RunJournal.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "base/FileIo.h"

namespace vandrel {
namespace {

constexpr std::string_view kMagic = "vandrel-journal 1";
constexpr std::string_view kOwnFolder = ".vandrel";

struct ActionName {
    std::string_view word;
    JournalAction action;
};
// The order matters: ParseFinished uses a row's index for its `fields` and `seen` arrays too, and
// expects `moved` last because it is the one count that may be absent. The words are part of the
// journal format, so renaming one makes journals already written unreadable.
constexpr ActionName kActions[] = {
    {"copied", JournalAction::Copied},   {"replaced", JournalAction::Replaced},
    {"deleted", JournalAction::Deleted}, {"removed", JournalAction::Removed},
    {"created", JournalAction::Created}, {"moved", JournalAction::Moved},
};

std::string_view WordOf(JournalAction action) {
    for (const ActionName& name : kActions) {
        if (name.action == action) {
            return name.word;
        }
    }
    // Reached only for an action without a row in the table; ParseAction would refuse a line
    // written with this empty word.
    return {};
}

// Keeps empty parts, so n separators give n + 1 parts: "a//b" gives "a", "" and "b", and an empty
// text gives one empty part. Callers rely on this when they use the first part without a check.
// The parts are views into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Accepts only the plain decimal form that std::to_string gives for a number that is not negative:
// "0" and "120" pass, while "", "007", "-1", "+1" and "12x" are refused. A number too large for
// the type is refused as well, through the error from_chars reports.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty() || (text.size() > 1 && text[0] == '0') || text[0] == '-' || text[0] == '+') {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Reverses RunJournal::Escape. On false, `name` holds the part read so far and must not be used.
bool Unescape(std::string_view text, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the text has none,
        // as when a line was cut off within an escape.
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case '\\':
                name += '\\';
                break;
            case 't':
                name += '\t';
                break;
            case 'n':
                name += '\n';
                break;
            // Escape writes no other pairs, so an unknown one means the text did not come from it.
            default:
                return false;
        }
    }
    return true;
}

// A path inside the destination: no empty, `.` or `..` part, and not the program's own folder.
bool IsInsidePath(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // A leading, trailing or doubled slash shows up as an empty part, so "/a", "a/" and "a//b" are
    // all refused below.
    const std::vector<std::string_view> parts = Split(path, '/');
    for (std::string_view part : parts) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    // Only the first part is compared: "a/.vandrel" is accepted, ".vandrel/runs" is not.
    return parts.front() != kOwnFolder;
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts the 17 characters of a start time, optionally followed by `_N` with N from 2 up:
// "2024-01-05_093000" and "2024-01-05_093000_2" pass, "2024-01-05_093000_1" does not. The size is
// tested first, so that the indexing after it stays within the text.
bool IsStamp(std::string_view stamp) {
    // YYYY-MM-DD_HHMMSS
    if (stamp.size() < 17 || stamp[4] != '-' || stamp[7] != '-' || stamp[10] != '_' ||
        !IsDigits(stamp.substr(0, 4)) || !IsDigits(stamp.substr(5, 2)) ||
        !IsDigits(stamp.substr(8, 2)) || !IsDigits(stamp.substr(11, 6))) {
        return false;
    }
    if (stamp.size() == 17) {
        return true;
    }
    unsigned suffix = 0;
    return stamp[17] == '_' && ParseNumber(stamp.substr(18), suffix) && suffix >= 2;
}

// A stamp without a suffix counts as 1, which puts it before `_2`, the lowest suffix IsStamp
// accepts.
unsigned SuffixOf(const std::string& stamp) {
    unsigned suffix = 1;
    if (stamp.size() > 18) {
        ParseNumber(std::string_view(stamp).substr(18), suffix);
    }
    return suffix;
}

// Reads the time and the `word=count` pairs, in whatever order the pairs come. An unknown word, a
// repeated one or a bad number refuses the line. `finished` and `counts` are set only once the
// whole line has passed, whereas `finishedAt` may already be set when it returns false.
bool ParseFinished(std::string_view text, RunJournal& journal) {
    const std::vector<std::string_view> words = Split(text, ' ');
    if (words.size() < 2 || !ParseNumber(words[1], journal.finishedAt)) {
        return false;
    }
    JournalCounts counts;
    bool seen[6] = {};
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::size_t equals = words[i].find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        const std::string_view key = words[i].substr(0, equals);
        // Same order as kActions, so that `k` picks the word, its counter and its `seen` flag
        // alike.
        unsigned long long* fields[] = {&counts.copied,  &counts.replaced, &counts.deleted,
                                        &counts.removed, &counts.created,  &counts.moved};
        std::size_t k = 0;
        while (k < std::size(kActions) && kActions[k].word != key) {
            ++k;
        }
        // The bound is tested first: for an unknown word `k` is one past the end of both arrays.
        if (k == std::size(kActions) || seen[k] ||
            !ParseNumber(words[i].substr(equals + 1), *fields[k])) {
            return false;
        }
        seen[k] = true;
    }
    // The five counts every run writes; moved only where a run renames.
    if (!(seen[0] && seen[1] && seen[2] && seen[3] && seen[4])) {
        return false;
    }
    journal.finished = true;
    journal.counts = counts;
    return true;
}

bool ParseAction(std::string_view text, JournalLine& line) {
    // Splitting before unescaping is safe because a tab inside a name is written as a backslash
    // and `t`, so a real tab is always a separator.
    const std::vector<std::string_view> fields = Split(text, '\t');
    const auto known = std::find_if(std::begin(kActions), std::end(kActions),
                                    [&](const ActionName& name) { return name.word == fields[0]; });
    if (known == std::end(kActions)) {
        return false;
    }
    line.action = known->action;
    // A move has the old and the new path, every other action one path. The count must match
    // exactly, so surplus fields refuse the line too.
    const std::size_t wanted = line.action == JournalAction::Moved ? 3 : 2;
    if (fields.size() != wanted || !Unescape(fields[1], line.path) || !IsInsidePath(line.path)) {
        return false;
    }
    if (wanted == 3 && (!Unescape(fields[2], line.newPath) || !IsInsidePath(line.newPath))) {
        return false;
    }
    return true;
}

}  // namespace

void JournalCounts::Add(JournalAction action) {
    switch (action) {
        case JournalAction::Copied:
            ++copied;
            break;
        case JournalAction::Replaced:
            ++replaced;
            break;
        case JournalAction::Deleted:
            ++deleted;
            break;
        case JournalAction::Removed:
            ++removed;
            break;
        case JournalAction::Created:
            ++created;
            break;
        case JournalAction::Moved:
            ++moved;
            break;
    }
}

// Reads the lines strictly in order and stops at the first one it can't accept, with `problem`
// naming that line counted from 1. `journal` is reset at the start but may be partly filled on
// false, so callers must go by the result.
bool RunJournal::Parse(std::string_view text, const std::string& stamp, RunJournal& journal,
                       std::string& problem) {
    journal = RunJournal{};
    journal.stamp = stamp;
    // A journal ends with LF; a run cut off in the middle of a line leaves its start, which
    // is read like any other line and refused unless it is whole.
    if (!text.empty() && text.back() == '\n') {
        // Without this, Split would give an empty last line, which ParseAction refuses. Only one
        // LF is dropped, so a blank line at the end still fails.
        text.remove_suffix(1);
    }
    const std::vector<std::string_view> lines = Split(text, '\n');
    auto fail = [&](std::size_t number, const char* what) {
        problem = std::string("実行の記録 ") + stamp + ".log の " + std::to_string(number) +
                  " 行目" + what;
        return false;
    };
    if (lines[0] != kMagic) {
        return fail(1, "が記録の形式を示していません。");
    }
    if (lines.size() < 2) {
        return fail(2, "がありません。");
    }
    const std::vector<std::string_view> started = Split(lines[1], ' ');
    // The stamp inside must equal the one passed in, which ListRuns takes from the file name; a
    // journal renamed to another stamp is therefore refused.
    if (started.size() != 3 || started[0] != "started" || started[1] != stamp ||
        !ParseNumber(started[2], journal.started)) {
        return fail(2, "を読めません。");
    }
    std::size_t i = 2;
    if (i < lines.size() && lines[i].substr(0, 8) == "undo-of ") {
        journal.undoOf = std::string(lines[i].substr(8));
        if (!IsStamp(journal.undoOf)) {
            return fail(i + 1, "を読めません。");
        }
        ++i;
    }
    JournalCounts counted;
    for (; i < lines.size(); ++i) {
        // Nothing may follow the `finished` line, not even a second one.
        if (journal.finished) {
            return fail(i + 1, "が終了の記録の後にあります。");
        }
        if (lines[i].substr(0, 9) == "finished ") {
            if (!ParseFinished(lines[i], journal)) {
                return fail(i + 1, "を読めません。");
            }
            continue;
        }
        JournalLine line;
        if (!ParseAction(lines[i], line)) {
            return fail(i + 1, "を読めません。");
        }
        counted.Add(line.action);
        journal.lines.push_back(std::move(line));
    }
    // A run that was cut off has no totals of its own, so they come from the action lines read.
    // For a finished run the totals of its `finished` line stand.
    if (!journal.finished) {
        journal.counts = counted;
    }
    return true;
}

// Keeps a name within one field of one line, since tab and LF are the journal's separators. The
// backslash is doubled so that Unescape can tell a name holding a backslash and a `t` from one
// holding a tab.
std::string RunJournal::Escape(std::string_view name) {
    std::string escaped;
    escaped.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string RunJournal::HeaderText(const std::string& stamp, std::int64_t started,
                                   const std::string& undoOf) {
    std::string text =
        std::string(kMagic) + "\nstarted " + stamp + " " + std::to_string(started) + "\n";
    if (!undoOf.empty()) {
        text += "undo-of " + undoOf + "\n";
    }
    return text;
}

std::string RunJournal::LineText(const JournalLine& line) {
    std::string text = std::string(WordOf(line.action)) + "\t" + Escape(line.path);
    if (line.action == JournalAction::Moved) {
        text += "\t" + Escape(line.newPath);
    }
    return text + "\n";
}

// The first five counts are written even when zero, because ParseFinished refuses a line that
// lacks one of them.
std::string RunJournal::FinishedText(std::int64_t finished, const JournalCounts& counts) {
    std::string text =
        "finished " + std::to_string(finished) + " copied=" + std::to_string(counts.copied) +
        " replaced=" + std::to_string(counts.replaced) +
        " deleted=" + std::to_string(counts.deleted) +
        " removed=" + std::to_string(counts.removed) + " created=" + std::to_string(counts.created);
    if (counts.moved != 0) {
        text += " moved=" + std::to_string(counts.moved);
    }
    return text + "\n";
}

bool RunJournal::IsJournalName(std::string_view fileName) {
    constexpr std::string_view kExtension = ".log";
    return fileName.size() > kExtension.size() &&
           fileName.substr(fileName.size() - kExtension.size()) == kExtension &&
           IsStamp(fileName.substr(0, fileName.size() - kExtension.size()));
}

// For example, "2024-01-05_093000_2" becomes "2024-01-05 09:30:00 (2)". A text that is no stamp is
// returned unchanged, since the fixed offsets below hold only for a stamp.
std::string RunJournal::StampText(const std::string& stamp) {
    if (!IsStamp(stamp)) {
        return stamp;
    }
    std::string text = stamp.substr(0, 10) + " " + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) +
                       ":" + stamp.substr(15, 2);
    if (stamp.size() > 17) {
        text += " (" + stamp.substr(18) + ")";
    }
    return text;
}

std::string RunJournal::CountsText(const JournalCounts& counts) {
    std::string text = "コピー " + std::to_string(counts.copied) + " 個、置換 " +
                       std::to_string(counts.replaced) + " 個、削除 " +
                       std::to_string(counts.deleted + counts.removed) + " 個、フォルダ作成 " +
                       std::to_string(counts.created) + " 個";
    if (counts.moved != 0) {
        text += "、名前の変更 " + std::to_string(counts.moved) + " 個";
    }
    return text;
}

std::string RunJournal::StampOf(std::int64_t when) {
    const std::time_t time = static_cast<std::time_t>(when);
    const std::tm* local = std::localtime(&time);
    char text[32] = {};
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d_%H%M%S", local) == 0) {
        // The fallback has the form of a stamp too, so a file named after it still passes
        // IsJournalName.
        return "1970-01-01_000000";
    }
    return text;
}

std::string RunLine(const RunRecord& run) {
    std::string line = RunJournal::StampText(run.stamp) + "  ";
    // The journal of an unreadable record may be partly filled, so only its stamp and problem are
    // shown.
    if (!run.readable) {
        return line + "読めません: " + run.problem;
    }
    line += run.journal.finished ? "完了" : "中断";
    if (!run.journal.undoOf.empty()) {
        line += "  " + RunJournal::StampText(run.journal.undoOf) + " の実行を元に戻す";
    }
    return line + "  " + RunJournal::CountsText(run.journal.counts);
}

// False only when the destination can't be opened or the journal folder can't be listed. A single
// journal that fails to read or parse stays in `runs` with `readable` unset and its problem noted,
// so it doesn't hide the others.
bool ListRuns(FileSystem& fileSystem, const std::string& destination, std::vector<RunRecord>& runs,
              std::string& problem) {
    runs.clear();
    const FileHandle top = fileSystem.OpenDirectory(destination);
    if (!top.IsOpen()) {
        problem = "転送先のフォルダを開けませんでした。";
        return false;
    }
    const FileHandle own = fileSystem.OpenSubdirectory(top, std::string(kOwnFolder));
    const FileHandle folder =
        own.IsOpen() ? fileSystem.OpenSubdirectory(own, "runs") : FileHandle();
    if (!folder.IsOpen()) {
        return true;  // no run has kept a journal here
    }
    DirectoryListing listing;
    if (!fileSystem.ListDirectoryAt(folder, listing).ok()) {
        problem = "実行の記録のフォルダを読めませんでした。";
        return false;
    }
    for (const DirectoryEntry& entry : listing) {
        if (entry.IsDirectory() || !RunJournal::IsJournalName(entry.name)) {
            continue;
        }
        const std::string name(entry.name);
        RunRecord record;
        // Drops the four characters of ".log", which IsJournalName has just confirmed.
        record.stamp = name.substr(0, name.size() - 4);
        std::string bytes;
        std::string error;
        if (ReadWholeFile(JoinPath(folder.Path(), name), bytes, error) != ReadStatus::Ok) {
            record.problem = "実行の記録 " + name + " を読めませんでした。";
        } else {
            record.readable =
                RunJournal::Parse(bytes, record.stamp, record.journal, record.problem);
        }
        runs.push_back(std::move(record));
    }
    // Stamps are local start times: their text orders them, and a suffix _N the runs that
    // started within one second.
    std::sort(runs.begin(), runs.end(), [](const RunRecord& a, const RunRecord& b) {
        // The first 17 characters have fixed-width fields from year to second, so comparing them
        // as text compares the times; the larger goes first. The suffix is compared as a number
        // because as text "_10" would count as less than "_2".
        const std::string baseA = a.stamp.substr(0, 17);
        const std::string baseB = b.stamp.substr(0, 17);
        if (baseA != baseB) {
            return baseA > baseB;
        }
        return SuffixOf(a.stamp) > SuffixOf(b.stamp);
    });
    return true;
}

}  // namespace vandrel
