#include "cli/ConsoleHost.h"

#include <ostream>
#include <string>

namespace vandrel::cli {
namespace {

// Message texts end their first line with CR LF as a message box wants; a console wants LF.
std::string ConsoleText(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
        ++at;
    }
    return text;
}

}  // namespace

ConsoleHost::ConsoleHost(MirrorSettings settings, std::ostream& out, std::ostream& err,
                         bool showProgress)
    : settings_(std::move(settings)), out_(out), err_(err), showProgress_(showProgress) {}

MessageResult ConsoleHost::ShowMessage(const std::string& text, MessageStyle style) {
    (void)style;
    ClearProgress();
    out_.flush();
    err_ << ConsoleText(text) << '\n' << std::flush;
    return MessageResult::Ok;
}

void ConsoleHost::ShowSummary(const std::string& text) {
    ClearProgress();
    out_ << ConsoleText(text) << '\n' << std::flush;
}

void ConsoleHost::SetProgressRange(std::int64_t upper) {
    upper_ = upper;
    DrawProgress(false);
}

void ConsoleHost::StepProgress() {
    ++position_;
    DrawProgress(false);
}

void ConsoleHost::SetProgressPosition(std::int64_t position) {
    position_ = position;
    if (position == 0) {
        ClearProgress();
    }
}

void ConsoleHost::EchoAction(const ActionRecord&, const std::string& line) {
    ClearProgress();
    out_ << line << '\n' << std::flush;
}

void ConsoleHost::DrawProgress(bool force) {
    if (!showProgress_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && progressDrawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDrawn_ = now;
    const std::int64_t percent = upper_ > 0 ? position_ * 100 / upper_ : 0;
    err_ << "\r進行状況 " << position_ << '/' << upper_ << " (" << percent << "%)\x1b[K"
         << std::flush;
    progressDrawn_ = true;
}

void ConsoleHost::ClearProgress() {
    if (progressDrawn_) {
        err_ << "\r\x1b[K" << std::flush;
        progressDrawn_ = false;
    }
}

}  // namespace vandrel::cli
