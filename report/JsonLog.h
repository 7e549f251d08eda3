#pragma once

#include <chrono>
#include <string>

#include "base/FileError.h"
#include "base/LogFile.h"
#include "model/RunListener.h"
#include "model/RunSummary.h"

namespace vandrel {

// The run as JSON Lines for scripts (--log-json): one object per action as it is done, and
// a last object with the run's counts and exit status. Each line reaches the file as it is
// written. Strings are UTF-8; a byte of a name that is no part of a UTF-8 character is written
// as the lone surrogate \udcXX (Python's os.fsencode gives the byte back), control characters
// as JSON escapes.
class JsonLog : public RunListener {
  public:
    explicit JsonLog(LogFile& file);

    ListenerStart RunStarting(const MirrorSettings& settings) override;
    void RunHeading(const MirrorSettings& settings, std::time_t startTime) override;
    void ActionDone(const ActionRecord& record) override;
    void RunEnding() override {}
    // Its own failures are told by whoever finishes it (Finish), not as the report's.
    ListenerWrites RunEnded() override { return ListenerWrites::Kept; }
    bool EndNow(std::chrono::milliseconds wait) override;

    // The last object: what the run did (zero counts when it never started) and the exit
    // status it ends with.
    void Finish(const RunSummary& summary, bool dryRun, int exitStatus);
    // The first write that failed; ok while every line reached the file.
    const FileError& Error() const { return error_; }

    // `text` as a JSON string, quotes included.
    static std::string Quote(const std::string& text);

  private:
    void WriteLine(const std::string& line);

    LogFile& file_;
    FileError error_;
    std::time_t opened_;
    bool finished_ = false;
};

}  // namespace vandrel
