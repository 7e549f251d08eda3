#include "base/SpoolFile.h"

namespace vandrel {

bool SpoolFile::Append(const void* data, std::size_t size, std::uint64_t& offset) {
    // Whatever part of a failed append went out is not counted: the next one writes over it.
    // A write only reads from `data`.
    if (!file_.IsOpen() ||
        !TransferAt(file_, true, static_cast<char*>(const_cast<void*>(data)), size, size_)) {
        return false;
    }
    offset = size_;
    size_ += size;
    return true;
}

bool SpoolFile::Read(std::uint64_t offset, void* data, std::size_t size) const {
    return file_.IsOpen() && TransferAt(file_, false, static_cast<char*>(data), size, offset);
}

}  // namespace vandrel
