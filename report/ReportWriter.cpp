#include "report/ReportWriter.h"

namespace vandrel {

ReportWriter::~ReportWriter() {
    Close();
}

bool ReportWriter::Open(const std::string& path, ReportMode mode) {
    Close();
    failed_ = false;
    if (mode == ReportMode::None) {
        return false;
    }
    return file_.Open(path, /*truncate=*/mode != ReportMode::Append);
}

void ReportWriter::Put(const char* data, std::size_t size) {
    if (size != 0 && !file_.Write(std::string_view(data, size))) {
        failed_ = true;
    }
}

void ReportWriter::WriteReport(const std::string& text, bool lineEnd) {
    if (!file_.IsOpen()) {
        return;
    }
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        Put(text.data() + start, at - start);
        Put("\r\n", 2);
        start = at + 1;
    }
    Put(text.data() + start, text.size() - start);
    if (lineEnd) {
        Put("\r\n", 2);
    }
}

bool ReportWriter::Close() {
    if (!file_.IsOpen()) {
        return !failed_;
    }
    if (!file_.Close()) {
        failed_ = true;
    }
    return !failed_;
}

}  // namespace vandrel
