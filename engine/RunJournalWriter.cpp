#include "engine/RunJournalWriter.h"

#include <memory>

#include "engine/VersionStore.h"

namespace vandrel {
namespace {

const char* Word(JournalAction action) {
    switch (action) {
        case JournalAction::Copied:
            return "copied";
        case JournalAction::Replaced:
            return "replaced";
        case JournalAction::Deleted:
            return "deleted";
        case JournalAction::Removed:
            return "removed";
        case JournalAction::Created:
            return "created";
    }
    return "";
}

}  // namespace

RunJournalWriter::RunJournalWriter(FileSystem& fileSystem, VersionStore& store)
    : fileSystem_(fileSystem), store_(store) {}

RunJournalWriter::~RunJournalWriter() = default;

std::string RunJournalWriter::Escape(std::string_view path) {
    std::string text;
    text.reserve(path.size());
    for (const char c : path) {
        switch (c) {
            case '\\':
                text += "\\\\";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\n':
                text += "\\n";
                break;
            default:
                text += c;
        }
    }
    return text;
}

void RunJournalWriter::Record(JournalAction action, std::string_view path) {
    std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    if (!anything_) {
        anything_ = true;
        pending_ = "vandrel-journal 1\nstarted " + store_.Stamp() + " " +
                   std::to_string(static_cast<long long>(store_.StartTime())) + "\n";
    }
    ++counts_[static_cast<int>(action)];
    pending_ += Word(action);
    pending_ += '\t';
    pending_ += Escape(path);
    pending_ += '\n';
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
    if (finished_ || !anything_) {
        finished_ = true;
        return error_;
    }
    finished_ = true;
    pending_ +=
        "finished " + std::to_string(static_cast<long long>(now)) +
        " copied=" + std::to_string(counts_[0]) + " replaced=" + std::to_string(counts_[1]) +
        " deleted=" + std::to_string(counts_[2]) + " removed=" + std::to_string(counts_[3]) +
        " created=" + std::to_string(counts_[4]) + "\n";
    WriteOutLocked();
    if (file_.IsOpen() && error_.ok()) {
        error_ = fileSystem_.FlushFile(file_);
    }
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
