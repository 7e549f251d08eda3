/*
 * Checks the texts shown or logged about a run: numbers, sizes and durations, the line of counts,
 * the list of failures and the quoting of JSON strings. The inputs are records filled in by hand,
 * so no mirroring runs and no file is touched. The summary lines are built from the same number
 * formats that the first test checks on their own.
 */
#include <gtest/gtest.h>

#include "report/JsonLog.h"
#include "report/SummaryText.h"

namespace vandrel::report {
namespace {

using namespace std::chrono_literals;

TEST(SummaryText, CountsBytesAndTimesReadAsTheSummaryShowsThem) {
    const std::pair<std::uint64_t, const char*> counts[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1204, "1,204"}, {1234567, "1,234,567"}};
    for (const auto& [count, text] : counts) {
        EXPECT_EQ(FormatCount(count), text);
    }
    // Steps of 1024, one decimal rounded; a value that rounds to 1024.0 is the next unit.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1.0 MB"},
        {3435973837ull, "3.2 GB"},
        {5ull << 40, "5.0 TB"},
        {std::uint64_t{1} << 60, "1,048,576.0 TB"},
    };
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(FormatBytes(bytes), text) << bytes;
    }
    // Rounded to whole seconds, with half a second going up. Once a larger unit appears, the
    // smaller ones are shown even when they are zero; 7505 s is 2 × 3600 + 5 × 60 + 5.
    const std::pair<std::chrono::milliseconds, const char*> times[] = {
        {0ms, "0秒"},     {499ms, "0秒"},         {500ms, "1秒"},         {59s, "59秒"},
        {72s, "1分12秒"}, {3600s, "1時間0分0秒"}, {7505s, "2時間5分5秒"},
    };
    for (const auto& [elapsed, text] : times) {
        EXPECT_EQ(FormatDuration(elapsed), text) << elapsed.count();
    }
}

TEST(SummaryText, TheCountsLineNamesMovesOnlyWhenThereAreSome) {
    RunSummary summary;
    // In order: copies, bytes copied, folders created, deletions and moves.
    summary.counts = RunCounts{1204, 3435973837ull, 12, 30, 0};
    summary.elapsed = 72s;
    EXPECT_EQ(CountsLine(summary),
              "コピー 1,204 個 (3.2 GB)、フォルダ作成 12 個、削除 30 個、所要時間 1分12秒");
    summary.counts.moves = 3;
    EXPECT_EQ(
        CountsLine(summary),
        "コピー 1,204 個 (3.2 GB)、フォルダ作成 12 個、削除 30 個、移動 3 個、所要時間 1分12秒");
}

TEST(SummaryText, TheDetailsListTheFirstFailuresWithTheirReasons) {
    RunSummary summary;
    EXPECT_EQ(FailureDetails(summary), "");
    ActionRecord stopped;
    stopped.kind = ActionKind::Copy;
    stopped.path = "/src/big.mov";
    stopped.ok = false;
    // This error has a reason text, which follows on an indented line; the refused deletion below
    // gets no such line.
    stopped.error = FileError(FileStep::Stopped, 0);
    ActionRecord refused;
    refused.kind = ActionKind::Delete;
    refused.path = "/dst/x";
    refused.ok = false;
    refused.error = FileError(FileStep::Refused, 0);
    summary.failures = {stopped, refused};
    // More errors than records: with two failures listed, the last line counts the other 9 - 2 =
    // 7.
    summary.errors = 9;
    EXPECT_EQ(FailureDetails(summary),
              "Copy : /src/big.mov...Failure !!\n"
              "  理由: ミラーリングの中止により中断しました\n"
              "Delete : /dst/x...Failure !!\n"
              "ほか 7 個のエラー\n");
}

TEST(JsonLogQuote, EscapesWhatJsonAndTerminalsCannotTakeAndKeepsEveryByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 写真.jpg", "\"plain 写真.jpg\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\r\ttab", "\"line\\nfeed\\r\\ttab\""},
        {std::string("nul\0bell\x07", 9) + "\x1b[31m\x7f",
         "\"nul\\u0000bell\\u0007\\u001b[31m\\u007f\""},
        // A byte of no UTF-8 character as the lone surrogate surrogateescape decodes it to.
        {"raw\xff\x80.txt", "\"raw\\udcff\\udc80.txt\""},
        {"cut\xe5\x86", "\"cut\\udce5\\udc86\""},
        // C1 controls and the Unicode line breaks escaped; everything else as it is.
        {"c1\xc2\x9b"
         "sep\xe2\x80\xa8"
         "para\xe2\x80\xa9",
         "\"c1\\u009bsep\\u2028para\\u2029\""},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(JsonLog::Quote(text), quoted);
    }
}

}  // namespace
}  // namespace vandrel::report
