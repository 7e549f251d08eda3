#include "base/StoredTextFile.h"

// Open and Write differ per platform and live in the platform folders; closing does not.
namespace vandrel {

bool StoredTextFile::Close() {
    if (file_ == nullptr) {
        return true;
    }
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

}  // namespace vandrel
