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

std::string ActionLine(const ActionRecord& record) {
    if (record.kind == ActionKind::ListingFailed) {
        return record.message + record.path;
    }
    std::string line = Verb(record.kind) + record.path;
    if (!record.ok) {
        line += kFailure;
    } else if (record.timeStamps != TimeStampFailure::None) {
        line += record.timeStampPath + TimeStampText(record.timeStamps);
    }
    return line;
}

}  // namespace vandrel::report
