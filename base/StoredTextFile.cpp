#include "base/StoredTextFile.h"

// Open and Write differ per platform and live in the platform folders; flushing and closing
// do not.
namespace vandrel {

bool StoredTextFile::Flush() {
    if (file_ == nullptr || std::fflush(file_) == 0) {
        return true;
    }
    error_ = FileError::Last(FileStep::Flush);
    return false;
}

bool StoredTextFile::Close() {
    if (file_ == nullptr) {
        return true;
    }
    const bool ok = std::fclose(file_) == 0;
    if (!ok) {
        error_ = FileError::Last(FileStep::Close);
    }
    file_ = nullptr;
    return ok;
}

}  // namespace vandrel
