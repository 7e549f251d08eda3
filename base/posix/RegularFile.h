#pragma once

#include <string>

#include "base/FileHandle.h"

namespace vandrel {

// open(2) of a regular file alone, never waiting: `flags` as for open (with O_CREAT, `mode`),
// but truncating is the caller's to do once the file is known to be regular. A FIFO, a device
// or a folder is refused (not open, errno EINVAL, or EISDIR for a folder) without blocking on
// it: the settings file, the report and the temporary files never hang on a FIFO.
FileHandle OpenRegularFile(const std::string& path, int flags, unsigned mode = 0666);

}  // namespace vandrel
