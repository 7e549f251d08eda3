/*
 * Puts a named pipe in the source folder, an entry without file content; false when mkfifo fails.
 */
#include "tests/support/FailingCopy.h"

#include <sys/stat.h>

namespace vandrel::testing {

bool MakeFailingCopy(const std::string& source, const std::string& destination,
                     const std::string& name) {
    (void)destination;
    return mkfifo((source + "/" + name).c_str(), 0644) == 0;
}

}  // namespace vandrel::testing
