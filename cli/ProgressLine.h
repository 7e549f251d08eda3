#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>

#include "model/RunListener.h"

namespace vandrel::cli {

// The progress line on a terminal's standard error, as one listener of a run: the actions and
// bytes done of those planned, the share of the whole and the time left. Redrawn at most five
// times a second, and erased (Clear) before anything else is written to the terminal, so it
// stands below the action lines instead of between them.
class ProgressLine : public RunListener {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kInterval{200};

    explicit ProgressLine(std::ostream& err, Clock clock = &std::chrono::steady_clock::now);

    ListenerStart RunStarting(const MirrorSettings&) override { return ListenerStart::Accepted; }
    void RunHeading(const MirrorSettings&, std::time_t) override {}
    void ActionDone(const ActionRecord& record) override;
    void ProgressMade(const RunProgress& progress) override;
    void RunEnding() override { Clear(); }
    ListenerWrites RunEnded() override { return ListenerWrites::Kept; }
    bool EndNow(std::chrono::milliseconds) override { return true; }

    // Erases the line when it is drawn.
    void Clear();

    // The line's text: "進行状況 3/10 件, 12.0 KB/40.0 KB (30%)", and the time left after the
    // first second. The share counts an action as one unit and a copy also by its bytes, as the
    // window's bar does; 100% only once everything is done.
    static std::string Text(const RunProgress& progress, std::chrono::milliseconds elapsed);

  private:
    void Draw();

    std::ostream& err_;
    Clock clock_;
    RunProgress progress_;
    bool known_ = false;  // the plan's total is known
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace vandrel::cli
