#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "engine/FileSystem.h"

namespace vandrel {
namespace {

FileTime SecondsAgo(double seconds) {
    const auto at = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(seconds));
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    return FileTime{ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000), true};
}

// An empty source written a moment ago may be a save between its create and its first write,
// which can keep the create's time: it is read again. An older empty file, or a young one with
// content read whole, is committed.
TEST(ChangingSource, AnEmptySourceJustWrittenIsReadAgain) {
    const struct {
        const char* what;
        double age;
        std::uint64_t size;
        bool listed;
        bool readAgain;
    } cases[] = {
        {"empty, just created, listed", 0.0, 0, true, true},
        {"empty, just created, found without a listing", 0.0, 0, false, true},
        {"empty, a second old", 1.0, 0, true, false},
        {"with content, just written, read whole", 0.0, 12, true, false},
    };
    for (const auto& c : cases) {
        const FileTime written = SecondsAgo(c.age);
        ListedFile listed;
        listed.size = c.size;
        if (c.listed) {
            listed.lastWrite = written;
        }
        SourceReading reading;
        reading.sizeAtOpen = reading.sizeAtEnd = reading.bytesCopied = c.size;
        reading.timeAtOpen = reading.timeAtEnd = written;
        EXPECT_EQ(ReadWhileChanging(listed, reading), c.readAgain) << c.what;
    }
}

}  // namespace
}  // namespace vandrel
