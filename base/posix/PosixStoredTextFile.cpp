#include "base/FileIo.h"
#include "base/StoredTextFile.h"

namespace vandrel {

bool StoredTextFile::Open(const std::string& path, bool truncate) {
    Close();
    file_ = OpenFile(path, truncate ? "wb" : "ab", /*denyWrite=*/true);
    return file_ != nullptr;
}

bool StoredTextFile::Write(std::string_view text) {
    return file_ != nullptr &&
           (text.empty() || std::fwrite(text.data(), 1, text.size(), file_) == text.size());
}

}  // namespace vandrel
