/*
 * Turns one action record into a line of report text. ActionLine picks a verb by the kind of
 * action, adds the paths after passing them through EscapeControls, and ends with at most one
 * suffix, either the failure mark or a time-stamp message. The two kinds without a verb return
 * early with the record's own message.
 */
#include "report/ActionLine.h"

#include "base/Utf8.h"

namespace vandrel::report {
namespace {

constexpr const char kDeleteDirectory[] = "Delete Directory : ";
constexpr const char kDelete[] = "Delete : ";
constexpr const char kCreateDirectory[] = "Create Directory : ";
constexpr const char kCopy[] = "Copy : ";
constexpr const char kMove[] = "Move : ";
constexpr const char kMoveArrow[] = " -> ";
constexpr const char kFailure[] = "...Failure !!";
constexpr const char kFileHandle1Line[] = " のファイルハンドル作成１に失敗しました。";
constexpr const char kGetTimeLine[] = " の時間取得に失敗しました。";
constexpr const char kFileHandle2Line[] = " のファイルハンドル作成２に失敗しました。";
constexpr const char kSetTimeLine[] = " の時間設定に失敗しました。";

// ActionLine deals with ListingFailed and LeftOut before asking for a verb, so the empty string is
// only a fallback.
const char* Verb(ActionKind kind) {
    switch (kind) {
        case ActionKind::Delete:
            return kDelete;
        case ActionKind::DeleteDirectory:
            return kDeleteDirectory;
        case ActionKind::CreateDirectory:
            return kCreateDirectory;
        case ActionKind::Copy:
            return kCopy;
        case ActionKind::Move:
            return kMove;
        case ActionKind::ListingFailed:
        case ActionKind::LeftOut:
            break;
    }
    return "";
}

const char* TimeStampText(TimeStampFailure failure) {
    switch (failure) {
        case TimeStampFailure::SourceHandle:
            return kFileHandle1Line;
        case TimeStampFailure::GetTime:
            return kGetTimeLine;
        case TimeStampFailure::TargetHandle:
            return kFileHandle2Line;
        case TimeStampFailure::SetTime:
            return kSetTimeLine;
        case TimeStampFailure::None:
            break;
    }
    return "";
}

}  // namespace

std::string EscapeControls(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Writes the highest digit first: two digits use shifts 4 and 0, so 0x0A becomes \x0A; four
    // digits start at shift 12.
    auto hex = [](std::string& text, char32_t code, int digits) {
        text += digits == 2 ? "\\x" : "\\u";
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            text += kHex[(code >> shift) & 0x0F];
        }
    };
    std::string text;
    text.reserve(path.size());
    // The loop header does not advance `at`; each path through the body must do so, by one byte or
    // by the length of the character.
    for (std::size_t at = 0; at < path.size();) {
        const auto byte = static_cast<unsigned char>(path[at]);
        char32_t code = byte;
        // ASCII skips the decoder, with `code` already set to the byte. A length of 0 marks a byte
        // that starts no valid character.
        const std::size_t length = byte < 0x80 ? 1 : DecodeUtf8(path, at, code, false);
        if (length == 0) {
            // A byte of no character: a terminal that reads bytes may take 0x80..0x9F for C1.
            if (byte <= 0x9F) {
                hex(text, byte, 2);
            } else {
                text += path[at];
            }
            ++at;
            continue;
        }
        // Tests the decoded character, not its bytes: U+0085 is stored as C2 85, and both bytes
        // are replaced by the one escape \x85.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            hex(text, code, 2);
        } else if (code == 0x2028 || code == 0x2029) {
            hex(text, code, 4);
        } else {
            text.append(path, at, length);
        }
        at += length;
    }
    return text;
}

std::string ActionLine(const ActionRecord& record) {
    if (record.kind == ActionKind::LeftOut) {
        return record.message;
    }
    if (record.kind == ActionKind::ListingFailed) {
        return record.message + " " + EscapeControls(record.path);
    }
    std::string line = Verb(record.kind);
    if (record.kind == ActionKind::Move) {
        line += EscapeControls(record.oldPath) + kMoveArrow;
    }
    line += EscapeControls(record.path);
    // Failure takes precedence, so a failed action shows no time-stamp message even if the record
    // has one.
    if (!record.ok) {
        line += kFailure;
    } else if (record.timeStamps != TimeStampFailure::None) {
        // No separator is needed, since the time-stamp texts begin with a space.
        line += EscapeControls(record.timeStampPath) + TimeStampText(record.timeStamps);
    }
    return line;
}

}  // namespace vandrel::report
