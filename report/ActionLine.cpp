#include "report/ActionLine.h"

namespace vandrel::report {
namespace {

constexpr const char kDeleteDirectory[] = "Delete Directory : ";
constexpr const char kDelete[] = "Delete : ";
constexpr const char kCreateDirectory[] = "Create Directory : ";
constexpr const char kCopy[] = "Copy : ";
constexpr const char kFailure[] = "...Failure !!";
constexpr const char kFileHandle1Line[] = " のファイルハンドル作成１に失敗しました。";
constexpr const char kGetTimeLine[] = " の時間取得に失敗しました。";
constexpr const char kFileHandle2Line[] = " のファイルハンドル作成２に失敗しました。";
constexpr const char kSetTimeLine[] = " の時間設定に失敗しました。";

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
        case ActionKind::ListingFailed:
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
    std::string text;
    text.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0x0F];
        } else {
            text += c;
        }
    }
    return text;
}

std::string ActionLine(const ActionRecord& record) {
    if (record.kind == ActionKind::ListingFailed) {
        return record.message + " " + EscapeControls(record.path);
    }
    std::string line = Verb(record.kind) + EscapeControls(record.path);
    if (!record.ok) {
        line += kFailure;
    } else if (record.timeStamps != TimeStampFailure::None) {
        line += EscapeControls(record.timeStampPath) + TimeStampText(record.timeStamps);
    }
    return line;
}

}  // namespace vandrel::report
