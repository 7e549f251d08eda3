#pragma once

#include <string>

namespace vandrel::testing {

// Makes `name` in the two folders an entry whose copy fails for real in a run from `source` to
// `destination`, whoever runs it: on POSIX a FIFO in the source (never opened, so its copy
// fails), on Windows a newer source over a read-only copy in the destination (never replaced
// unless its source is read-only too). False when it could not be made.
bool MakeFailingCopy(const std::string& source, const std::string& destination,
                     const std::string& name);

}  // namespace vandrel::testing
