#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "model/MirrorOptions.h"

namespace vandrel::cli {

enum class Command { Window, Mirror, Run, Undo, ListRuns, Help, Version };

// The parsed command line.
struct Arguments {
    Command command = Command::Window;
    std::string source;       // --mirror
    std::string destination;  // --mirror, --undo, --list-runs
    std::string profileName;  // --run
    MirrorOptions options;    // --mirror's option flags; report mode Overwrite by default
    std::optional<std::string> settingsFile;
    std::optional<std::string> reportFile;
    bool dryRun = false;
    // Deletion guards: a plan that deletes more than this many entries is refused.
    std::optional<unsigned long long> maxDelete;
    // Runs a plan the mass-deletion guard would stop (an empty source, or most of the
    // destination deleted).
    bool allowMassDelete = false;
    // Runs a plan the replacement guard would stop (most of the destination's files replaced).
    bool allowMassChange = false;
    // --exclude PATTERN and --exclude-from FILE in the order given, added to a profile's own.
    struct Exclusion {
        enum class Kind { Pattern, File };
        Kind kind;
        std::string text;
    };
    std::vector<Exclusion> exclusions;
    bool deleteExcluded = false;         // --delete-excluded
    std::optional<std::string> logJson;  // --log-json FILE: the run as JSON Lines
    bool quiet = false;                  // --quiet: only failures and the summary
};

// Parses argv[1..]; on a usage error returns nullopt and sets `error`.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string& error);

// The usage text of --help.
std::string UsageText();

// Runs --mirror, --run, --undo, --list-runs, --help or --version without a window (--undo and
// --list-runs: see cli/UndoCommands.h for their statuses). Exit status: 0 finished without
// failures, 1 finished with failures, with a folder that could not be listed or with a report
// or `out` that could not be written (said once on `err`; the run goes on without `out`),
// 2 could not start, 3 refused by a deletion or replacement guard (nothing changed; a dry run
// too when a guard would refuse the real run), 4 stopped by SIGINT or SIGTERM (the report
// closed, nothing half done). `err` shows a progress line when
// `progressOnTerminal` says it is a terminal.
int RunCommandLine(const Arguments& arguments, std::ostream& out, std::ostream& err,
                   bool progressOnTerminal);

}  // namespace vandrel::cli
