#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "model/RunSummary.h"

// The texts of a run's summary beyond its two classic lines, in Japanese, for the terminal and
// the window alike.
namespace vandrel::report {

// 1204 as "1,204".
std::string FormatCount(std::uint64_t count);

// Bytes in steps of 1024, as Explorer shows sizes: "512 B", then one decimal with KB, MB, GB
// or TB ("3.2 GB").
std::string FormatBytes(std::uint64_t bytes);

// "12秒", "1分12秒", "2時間0分5秒"; whole seconds, rounded to the nearest.
std::string FormatDuration(std::chrono::milliseconds elapsed);

// The line under the summary's two: "コピー 1,204 個 (3.2 GB)、フォルダ作成 12 個、削除 30 個、
// 所要時間 1分12秒", with "、移動 N 個" before the time when entries were moved.
std::string CountsLine(const RunSummary& summary);

// The first failures of the run, each its report line and, when known, its reason on the next
// line ("  理由: ..."); "ほか N 個のエラー" when there were more. Empty without failures.
std::string FailureDetails(const RunSummary& summary);

}  // namespace vandrel::report
