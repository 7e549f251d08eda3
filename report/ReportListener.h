#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "model/RunListener.h"
#include "report/ReportWriter.h"

namespace vandrel {

// The report file as one listener of a run: opened in the run's report mode, framed by the
// heading and the banners, one line per action. A report the run itself removes or replaces
// (it lies inside the destination) counts as a failed write.
class ReportListener : public RunListener {
  public:
    // Names the file's identity (empty when it has none); on Windows the writer may put a
    // new file in the report's place, which this follows.
    using IdentityOf = std::function<std::string(const std::string& path)>;

    ReportListener(std::string path, IdentityOf identityOf);

    ListenerStart RunStarting(const MirrorSettings& settings) override;
    void RunHeading(const MirrorSettings& settings, std::time_t startTime) override;
    void ActionDone(const ActionRecord& record) override;
    void RunStopped() override;
    void RunEnding() override;
    ListenerWrites RunEnded() override;
    bool EndNow(std::chrono::milliseconds wait) override;

  private:
    void Write(const std::string& text, LineEnd lineEnd);
    // Takes the report's identity again when the writer has put a new file in its place.
    void Follow();

    std::string path_;
    IdentityOf identityOf_;
    ReportWriter writer_;
    std::string identity_;  // of the report file the run writes, empty when none
    unsigned replacements_ = 0;
};

}  // namespace vandrel
