#pragma once

#include <string>

#include "base/MirrorOptions.h"
#include "base/StoredTextFile.h"

namespace vandrel {

// Report.txt of one run: open only between the start and the end of a run and only when the
// report mode is not None. Every line end, also each '\n' inside a text, is written as CR LF.
// A failed write is remembered, not retried, so the run can say so once at its end.
class ReportWriter {
  public:
    ReportWriter() = default;
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;
    ~ReportWriter();

    // Overwrite creates or empties the file, Append keeps what it holds; either way writing goes
    // on at its end. False when the file cannot be opened: nothing is then ever written.
    bool Open(const std::string& path, ReportMode mode);
    bool IsOpen() const { return file_.IsOpen(); }

    // Writes `text`, then a line end when `lineEnd`; nothing when the report is not open.
    void WriteReport(const std::string& text, bool lineEnd);

    // Closes the file. False when a write or the close failed during this opening.
    bool Close();
    bool Failed() const { return failed_; }

  private:
    void Put(const char* data, std::size_t size);

    StoredTextFile file_;
    bool failed_ = false;
};

}  // namespace vandrel
