/*
 * Writes a run as JSON objects, one to a line: a start object, one for each action, and a summary.
 * The objects are put together as text, with strings going through Quote, and WriteLine hands them
 * to the LogFile. The first write error stays in error_ and stops later output. RunHeading stores
 * the start time that Finish falls back on, and Finish writes its summary once.
 */
#include "report/JsonLog.h"

#include <cstdio>

#include "base/ErrorText.h"
#include "base/Utf8.h"

namespace vandrel {
namespace {

// These strings are the `kind` values in the log, so renaming one changes the format for whatever
// reads it. The value after the switch covers numbers outside the listed kinds.
const char* KindName(ActionKind kind) {
    switch (kind) {
        case ActionKind::Delete:
            return "delete";
        case ActionKind::DeleteDirectory:
            return "delete-directory";
        case ActionKind::CreateDirectory:
            return "create-directory";
        case ActionKind::Copy:
            return "copy";
        case ActionKind::ListingFailed:
            return "listing-failed";
        case ActionKind::Move:
            return "move";
        case ActionKind::LeftOut:
            return "left-out";
    }
    return "unknown";
}

const char* StepName(FileStep step) {
    switch (step) {
        case FileStep::None:
            return "none";
        case FileStep::Open:
            return "open";
        case FileStep::Read:
            return "read";
        case FileStep::Write:
            return "write";
        case FileStep::Copy:
            return "copy";
        case FileStep::Flush:
            return "flush";
        case FileStep::Close:
            return "close";
        case FileStep::Rename:
            return "rename";
        case FileStep::Delete:
            return "delete";
        case FileStep::CreateFolder:
            return "create-folder";
        case FileStep::RemoveFolder:
            return "remove-folder";
        case FileStep::GetTimes:
            return "get-times";
        case FileStep::SetTimes:
            return "set-times";
        case FileStep::List:
            return "list";
        case FileStep::Refused:
            return "refused";
        case FileStep::Stopped:
            return "stopped";
    }
    return "unknown";
}

const char* TimeStampName(TimeStampFailure failure) {
    switch (failure) {
        case TimeStampFailure::SourceHandle:
            return "source-handle";
        case TimeStampFailure::GetTime:
            return "get-time";
        case TimeStampFailure::TargetHandle:
            return "target-handle";
        case TimeStampFailure::SetTime:
            return "set-time";
        case TimeStampFailure::None:
            break;
    }
    return "none";
}

// UTC in ISO 8601, with milliseconds when given: "2026-12-21T06:09:40.123Z".
std::string UtcTime(std::time_t seconds, int milliseconds = -1) {
    const std::tm* utc = std::gmtime(&seconds);
    if (utc == nullptr) {
        // The result is inserted as a complete JSON value, so this is the bare literal null, while
        // a real time is returned with its quotes.
        return "null";
    }
    char text[48];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc->tm_year + 1900,
                  utc->tm_mon + 1, utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec);
    std::string result = text;
    // The default of -1 leaves the fraction out; 0 is a real value and prints as .000.
    if (milliseconds >= 0) {
        std::snprintf(text, sizeof text, ".%03d", milliseconds);
        result += text;
    }
    return "\"" + result + "Z\"";
}

std::string Now() {
    const auto now = std::chrono::system_clock::now();
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Splits one clock reading, so both parts belong to the same instant: 1500 ms gives second 1
    // and the fraction .500.
    return UtcTime(static_cast<std::time_t>(milliseconds / 1000),
                   static_cast<int>(milliseconds % 1000));
}

std::string Number(std::uint64_t value) {
    return std::to_string(value);
}

}  // namespace

// The time set here is provisional; RunHeading replaces it with the run's start time.
JsonLog::JsonLog(LogFile& file) : file_(file), opened_(std::time(nullptr)) {}

// Returns a whole JSON string, quotes included. Valid text keeps its UTF-8 bytes apart from the
// escaped characters, and bytes that are not valid UTF-8 become escapes, so the output stays valid
// UTF-8 whatever the file name holds.
std::string JsonLog::Quote(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    auto escape = [](std::string& out, unsigned code) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += kHex[(code >> shift) & 0x0F];
        }
    };
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            switch (byte) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    // JSON demands escapes below 0x20; DEL is allowed raw but is escaped as well
                    // because it is a control character.
                    if (byte < 0x20 || byte == 0x7F) {
                        escape(out, byte);
                    } else {
                        out += static_cast<char>(byte);
                    }
            }
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(text, at, code, false);
        if (length == 0) {
            escape(out, 0xDC00u + byte);  // a byte of no character, as surrogateescape has it
            ++at;
            continue;
        }
        // JSON permits these characters raw, but some programs treat U+0085, U+2028 and U+2029 as
        // line ends, which would split an object.
        if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
            escape(out, static_cast<unsigned>(code));
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

ListenerStart JsonLog::RunStarting(const MirrorSettings& settings) {
    (void)settings;
    // Nothing is written yet; the first line comes from RunHeading.
    return ListenerStart::Accepted;
}

void JsonLog::RunHeading(const MirrorSettings& settings, std::time_t startTime) {
    opened_ = startTime;
    WriteLine("{\"type\":\"start\",\"source\":" + Quote(settings.source) + ",\"destination\":" +
              Quote(settings.destination) + ",\"time\":" + UtcTime(startTime) + "}");
}

// Builds the object in a fixed order: kind, the paths or message for that kind, outcome, error,
// bytes for a copy, then time. Outcome, error and time are present for every kind, so a reader can
// rely on them.
void JsonLog::ActionDone(const ActionRecord& record) {
    std::string line = "{\"type\":\"action\",\"kind\":\"";
    line += KindName(record.kind);
    line += "\"";
    switch (record.kind) {
        case ActionKind::Copy:
            line += ",\"source\":" + Quote(record.path) +
                    ",\"destination\":" + Quote(record.destination);
            break;
        case ActionKind::Delete:
        case ActionKind::DeleteDirectory:
        case ActionKind::CreateDirectory:
            // For these kinds record.path is the entry in the destination, hence the null source;
            // for a copy the same field holds the source.
            line += ",\"source\":null,\"destination\":" + Quote(record.path);
            break;
        case ActionKind::LeftOut:
        case ActionKind::ListingFailed:
            line += ",\"path\":" + Quote(record.path) + ",\"message\":" + Quote(record.message);
            break;
        case ActionKind::Move:
            // A destination entry renamed into place: where it was and where it is now.
            line += ",\"source\":null,\"from\":" + Quote(record.oldPath) +
                    ",\"destination\":" + Quote(record.path);
            break;
    }
    // A failed action is reported as "failed" or "stopped" even if time stamps failed too;
    // "timestamps-failed" means that the action itself succeeded.
    const char* outcome = "ok";
    if (!record.ok) {
        outcome = record.error.step() == FileStep::Stopped ? "stopped" : "failed";
    } else if (record.timeStamps != TimeStampFailure::None) {
        outcome = "timestamps-failed";
    }
    line += ",\"outcome\":\"";
    line += outcome;
    line += "\"";
    // A listing failure's box text says why; it has an error value only when one is known.
    if (!record.ok && (record.kind != ActionKind::ListingFailed || !record.error.ok())) {
        line += ",\"error\":{\"step\":\"";
        line += StepName(record.error.step());
        line += "\",\"code\":" + Number(record.error.code()) +
                ",\"name\":" + Quote(ErrorCodeName(record.error)) +
                ",\"text\":" + Quote(ErrorText(record.error)) + "}";
    } else if (record.timeStamps != TimeStampFailure::None) {
        // This error object has a different shape: its step comes from TimeStampName, and it
        // carries a path instead of code, name and text.
        line += ",\"error\":{\"step\":\"";
        line += TimeStampName(record.timeStamps);
        line += "\",\"path\":" + Quote(record.timeStampPath) + "}";
    } else {
        // Besides plain successes, a failed listing without an error value gets here: its outcome
        // is "failed" with a null error, and the reason is in its message.
        line += ",\"error\":null";
    }
    if (record.kind == ActionKind::Copy) {
        // A failed copy counts as 0 bytes, whatever the record holds.
        line += ",\"bytes\":" + Number(record.ok ? record.bytes : 0);
    }
    // The time at which the line is built, not the time the action began.
    line += ",\"time\":" + Now() + "}";
    WriteLine(line);
}

bool JsonLog::EndNow(std::chrono::milliseconds wait) {
    (void)wait;
    // There is nothing to wait for here, as WriteLine passes each line to the file at once.
    return true;
}

void JsonLog::Finish(const RunSummary& summary, bool dryRun, int exitStatus) {
    // A repeated call does nothing, so the log holds at most one summary. The flag is set before
    // writing, so a summary whose write failed is not tried again.
    if (finished_) {
        return;
    }
    finished_ = true;
    const RunCounts& counts = summary.counts;
    // A time of 0 counts as not set: the start then comes from opened_ and the end from the
    // current clock.
    const std::time_t start = summary.startTime != 0 ? summary.startTime : opened_;
    const std::time_t end = summary.endTime != 0 ? summary.endTime : std::time(nullptr);
    WriteLine("{\"type\":\"summary\",\"copies\":" + Number(counts.copies) + ",\"copied_bytes\":" +
              Number(counts.copiedBytes) + ",\"created_folders\":" + Number(counts.createdFolders) +
              ",\"deletions\":" + Number(counts.deletions) + ",\"moves\":" + Number(counts.moves) +
              ",\"errors\":" + Number(summary.errors) + ",\"stopped\":" +
              (summary.stopped ? "true" : "false") + ",\"dry_run\":" + (dryRun ? "true" : "false") +
              ",\"exit_status\":" + std::to_string(exitStatus) + ",\"start\":" + UtcTime(start) +
              ",\"end\":" + UtcTime(end) +
              ",\"elapsed_ms\":" + std::to_string(summary.elapsed.count()) + "}");
}

void JsonLog::WriteLine(const std::string& line) {
    // After a failure the rest is dropped: a log with a hole would mislead.
    if (!error_.ok()) {
        return;
    }
    // The line end is added here, so callers pass none. Quote escapes line feeds inside strings,
    // which keeps each object on a single line.
    error_ = file_.Write(line + "\n");
}

}  // namespace vandrel
