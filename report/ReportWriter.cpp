#include "report/ReportWriter.h"

#include "engine/FileIo.h"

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
    file_ = OpenFile(path, mode == ReportMode::Append ? "ab" : "wb", /*denyWrite=*/true);
    if (file_ == nullptr) {
        return false;
    }
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        failed_ = true;
    }
    return true;
}

void ReportWriter::Put(const char* data, std::size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
    }
}

void ReportWriter::WriteReport(const std::string& text, bool lineEnd) {
    if (file_ == nullptr) {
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
    if (file_ == nullptr) {
        return !failed_;
    }
    if (std::fclose(file_) != 0) {
        failed_ = true;
    }
    file_ = nullptr;
    return !failed_;
}

}  // namespace vandrel
