/*
 * Prepares a copy that has to replace a read-only file: the target loses its write permission
 * after it is written and dated.
 */
#include "tests/support/FailingCopy.h"

#include <filesystem>
#include <fstream>

namespace vandrel::testing {

bool MakeFailingCopy(const std::string& source, const std::string& destination,
                     const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path target = fs::u8path(destination) / fs::u8path(name);
    const fs::path from = fs::u8path(source) / fs::u8path(name);
    std::ofstream(target, std::ios::binary) << "old";
    std::ofstream(from, std::ios::binary) << "new";
    std::error_code error;
    // "old" and "new" are both three bytes long, so the size tells nothing; the hour between them
    // makes the source the newer file.
    fs::last_write_time(target, fs::last_write_time(from, error) - std::chrono::hours(1), error);
    fs::permissions(target,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    return !error && fs::exists(from);
}

}  // namespace vandrel::testing
