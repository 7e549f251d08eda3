/*
 * Builds the words shown for a FileError: ErrorText gives the reason, ErrorCodeName the native
 * code's name, and ErrorReason joins the two. ErrorText looks for one of the texts here first and
 * falls back to the platform's message. An ok error leaves all three empty.
 */
#include "base/ErrorText.h"

#include <string>

#include "base/NativeError.h"

namespace vandrel {
namespace {

const char* TextOf(ErrorCause cause) {
    switch (cause) {
        case ErrorCause::DiskFull:
            return "ディスクの空き容量が不足しています";
        case ErrorCause::AccessDenied:
            return "アクセスが拒否されました";
        case ErrorCause::InUse:
            return "ほかのプログラムが使用中です";
        case ErrorCause::NotFound:
            return "ファイルまたはフォルダが見つかりません";
        case ErrorCause::ReadOnly:
            return "書き込みが禁止されたディスクです";
        case ErrorCause::NameTooLong:
            return "名前またはパスが長すぎます";
        case ErrorCause::InputOutput:
            return "ディスクの読み書きでエラーが発生しました";
        case ErrorCause::NetworkGone:
            return "ネットワークの接続が失われました";
        case ErrorCause::NotAnswering:
            return "ネットワーク共有が応答しません";
        case ErrorCause::Other:
            break;
    }
    // Null sends ErrorText on to the platform's own message.
    return nullptr;
}

}  // namespace

std::string ErrorText(const FileError& error) {
    if (error.ok()) {
        return {};
    }
    // Tested before the code, since a stopped step has none and would come out empty below.
    if (error.step() == FileStep::Stopped) {
        return "ミラーリングの中止により中断しました";
    }
    if (error.code() == 0) {
        return {};  // refused by the program itself: its own message says why
    }
    if (const char* text = TextOf(CauseOfNativeError(error.code()))) {
        return text;
    }
    return NativeErrorMessage(error.code());
}

std::string ErrorCodeName(const FileError& error) {
    if (error.ok() || error.code() == 0) {
        return {};
    }
    std::string name = NativeErrorName(error.code());
    return name.empty() ? std::to_string(error.code()) : name;
}

std::string ErrorReason(const FileError& error) {
    std::string reason = ErrorText(error);
    const std::string name = ErrorCodeName(error);
    // A stopped step has no code name, so its text stands without parentheses.
    if (!name.empty()) {
        reason += " (" + name + ")";
    }
    return reason;
}

}  // namespace vandrel
