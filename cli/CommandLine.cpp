/*
 * Turns the program's arguments into an Arguments value and carries out the command it names.
 * ParseArguments takes options in any order and checks which of them go together only after the
 * last one. RunCommandLine passes the result to RunCommand, which picks the command; a saved
 * profile and a pair of folders both end in RunMirror, where the file system, limits, report, JSON
 * log and progress line are joined to one run. The exit status is settled in steps: a failed write
 * of the log or of standard output turns 0 into 1 but leaves a higher status alone.
 */
#include "cli/CommandLine.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <ostream>

#include "VandrelVersion.h"
#include "base/CommandLineText.h"
#include "base/ErrorText.h"
#include "base/FileIo.h"
#include "base/LogFile.h"
#include "cli/ConsoleHost.h"
#include "cli/StopSignals.h"
#include "cli/UndoCommands.h"
#include "engine/DryRunFileSystem.h"
#include "engine/ExclusionFilter.h"
#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "profiles/FileLocations.h"
#include "profiles/ProfileStore.h"
#include "report/JsonLog.h"
#include "report/ReportListener.h"

namespace vandrel::cli {
namespace {

// After a refused run: how to see what it would have done, changing nothing.
constexpr const char kRefusedHint[] =
    "実行される内容は --dry-run を付けると、何も変更せずに確認できます。";

// The number is the reportMode of the mirror options. Since "none" is a valid 0, a caller has to
// test whether the optional holds a value, not whether the value is zero; any other spelling,
// capitals included, gives nullopt.
std::optional<int> ParseReportMode(const std::string& text) {
    if (text == "none") {
        return 0;
    }
    if (text == "overwrite") {
        return 1;
    }
    if (text == "append") {
        return 2;
    }
    return std::nullopt;
}

// Standard output that could not be written to: told once, on standard error.
constexpr const char kOutputFailed[] = "標準出力への書き込みに失敗しました。";

// How long the last words of a process ended by a second signal wait for the report.
constexpr std::chrono::milliseconds kLastWordsWait{1000};

// The order of the tests decides when several flags are set: a refused run gives 3 even if it also
// counts as not started, and a stopped one gives 4 whatever errors it met before. Only a run that
// started and went to its end is judged by its failures. The numbers are promised to users in
// UsageText, so both change together.
int ExitStatus(const RunOutcome& outcome) {
    if (outcome.refused) {
        return 3;
    }
    if (outcome.stopped) {
        return 4;
    }
    if (!outcome.started) {
        return 2;
    }
    return outcome.errorCount != 0 || outcome.listingFailures != 0 || outcome.reportFailed ? 1 : 0;
}

// The patterns of --exclude and --exclude-from after `own`; false when a file cannot be read.
bool GatherExclusions(const Arguments& arguments, ExclusionSettings& exclusions,
                      std::ostream& err) {
    // Patterns are appended in the order the options were given, with a file's lines put in at the
    // place of its --exclude-from. With --exclude a, --exclude-from F and --exclude b, the list
    // ends in a, the patterns of F, then b. A false return leaves the list half filled, so the
    // caller must drop it.
    for (const Arguments::Exclusion& exclusion : arguments.exclusions) {
        if (exclusion.kind == Arguments::Exclusion::Kind::Pattern) {
            exclusions.patterns.push_back(exclusion.text);
            continue;
        }
        std::string bytes;
        std::string error;
        if (ReadWholeFile(exclusion.text, bytes, error) != ReadStatus::Ok) {
            // A read can fail without an error text; that case is told as a missing file. Going on
            // without the file would mirror, and perhaps delete, entries the user meant to leave
            // out.
            err << "vandrel: --exclude-from " << exclusion.text << ": "
                << (error.empty() ? "no such file" : error) << '\n';
            return false;
        }
        for (std::string& pattern : ExclusionFilter::ParseLines(bytes)) {
            exclusions.patterns.push_back(std::move(pattern));
        }
    }
    if (arguments.deleteExcluded) {
        exclusions.excluded = ExcludedEntries::Deleted;
    }
    return true;
}

int RunMirror(const MirrorSettings& settings, ExclusionSettings exclusions,
              const Arguments& arguments, const FileLocations& locations, std::ostream& out,
              std::ostream& err, bool progressOnTerminal) {
    // Both owners live to the end of the function because fileSystem is a plain pointer to one of
    // them. The dry-run layer is built on the native one, so native is declared first and
    // destroyed last.
    std::unique_ptr<FileSystem> native = MakeNativeFileSystem();
    std::unique_ptr<FileSystem> dryRun;
    FileSystem* fileSystem = native.get();
    if (arguments.dryRun) {
        dryRun = std::make_unique<DryRunFileSystem>(*native);
        fileSystem = dryRun.get();
    }
    // Unreadable patterns or a log that cannot be opened end the call with 2 here, before a run
    // exists and before anything at the destination could change.
    if (!GatherExclusions(arguments, exclusions, err)) {
        return 2;
    }
    LogFile logFile;
    if (arguments.logJson) {
        const FileError opened = logFile.Open(*arguments.logJson);
        if (!opened.ok()) {
            err << "vandrel: --log-json " << *arguments.logJson << ": "
                << (opened.step() == FileStep::Refused
                        ? std::string("not a regular file, or a pipe without a reader")
                        : "cannot be opened: " + ErrorReason(opened))
                << '\n';
            return 2;
        }
    }
    JsonLog json(logFile);
    ConsoleHost host(settings, out, err);
    host.SetExclusions(std::move(exclusions));
    host.SetQuiet(arguments.quiet);
    ConsoleHost::DeletionLimits limits;
    limits.maxDelete = arguments.maxDelete;
    limits.allowMassDelete = arguments.allowMassDelete;
    limits.allowMassChange = arguments.allowMassChange;
    limits.dryRun = arguments.dryRun;
    host.SetDeletionLimits(limits);
    Mirroring mirroring(*fileSystem, host);
    ReportListener report(
        arguments.reportFile.value_or(locations.reportFile),
        [fileSystem](const std::string& path) { return fileSystem->EntryIdentity(path); });
    // A dry run writes no report.
    if (!arguments.dryRun) {
        mirroring.AddListener(report);
    }
    // Unlike the report, the JSON log is also written in a dry run; Finish is told which kind of
    // run it was.
    if (logFile.IsOpen()) {
        mirroring.AddListener(json);
    }
    ProgressLine progress(err);
    // The progress line shares standard error with the failure messages, so it stays out of
    // standard output. It is left out when there is no terminal, where it would only fill a
    // redirected file, and when --quiet is given.
    if (progressOnTerminal && !arguments.quiet) {
        mirroring.AddListener(progress);
        host.SetProgressLine(&progress);
    }
    // A second signal ends the process, perhaps while the run hangs in a dead share: the
    // report still gets its end.
    const StopSignals signals([&mirroring] { mirroring.EndReportNow(kLastWordsWait); });
    // Limits, exclusions and listeners have to be in place before this call, which returns with
    // the finished outcome. The signal handler's callback holds a reference to mirroring; signals
    // is declared later and is therefore destroyed first, so the callback does not outlive the run
    // it points to.
    const RunOutcome outcome = mirroring.StartMirroring();
    if (outcome.refused && !arguments.dryRun) {
        err << kRefusedHint << '\n';
    }
    int status = ExitStatus(outcome);
    // A dry run that a guard would stop says so after its plan, as the real run would, and
    // exits as the real run would.
    if (outcome.started && !outcome.stopped && !host.WouldRefuse().empty()) {
        // The plan went to standard output and the reasons go to standard error; without the flush
        // the reasons could appear in front of the plan on a terminal that shows both.
        out.flush();
        for (const std::string& reason : host.WouldRefuse()) {
            err << reason << '\n';
        }
        // This replaces whatever ExitStatus gave: a dry run that met listing failures, and so had
        // 1, still exits with 3 when a guard would refuse the real run.
        status = 3;
    }
    if (logFile.IsOpen()) {
        // The status the process ends with, a failed standard output or log included.
        out.flush();
        // Only a 0 is raised to 1. A 3 for a refusal or a 4 for a stop says more than a failed
        // write and is kept.
        if ((!out.good() || !json.Error().ok()) && status == 0) {
            status = 1;
        }
        json.Finish(outcome.summary, arguments.dryRun, status);
        // Read only after Finish, so that a failure to write the closing line itself is noticed
        // too.
        FileError failure = json.Error();
        // The file is closed in either case, since the call stands in the initializer of the if.
        // Its error is used only when no earlier one exists, so the message names the first
        // failure.
        if (const FileError closed = logFile.Close(); failure.ok()) {
            failure = closed;
        }
        if (!failure.ok()) {
            err << "vandrel: --log-json " << *arguments.logJson
                << ": writing failed: " << ErrorReason(failure) << '\n';
            // The log's last line may already hold a 0 at this point, when only that line or the
            // close failed. The process status is then the one to go by.
            status = status == 0 ? 1 : status;
        }
    }
    return status;
}

// Runs the first stored profile whose name is the given one, byte for byte. The settings file is
// only read.
int RunProfile(const Arguments& arguments, std::ostream& out, std::ostream& err,
               bool progressOnTerminal) {
    const FileLocations locations = LocateFiles(arguments.settingsFile);
    // An empty path means the location could not be worked out. Stopping here keeps that apart
    // from a settings file that is known but lacks the profile.
    if (locations.settingsFile.empty()) {
        err << "vandrel: the program's folder, and with it the settings file, is unknown\n";
        return 2;
    }
    ProfileList profiles;
    std::string error;
    if (!ProfileStore(locations).LoadProfiles(profiles, error)) {
        err << "vandrel: " << error << '\n';
        return 2;
    }
    for (const MirrorProfile& profile : profiles) {
        if (profile.name == arguments.profileName) {
            // Folders, options and the first exclusion patterns come from the profile. Dry run,
            // limits, log and further patterns still come from the arguments, which is why
            // ParseArguments turns away options such as --keep-days next to --run instead of
            // letting them go unheeded.
            const MirrorSettings settings{profile.source, profile.destination, profile.Options()};
            return RunMirror(settings, profile.Exclusions(), arguments, locations, out, err,
                             progressOnTerminal);
        }
    }
    err << "vandrel: no profile named \"" << arguments.profileName << "\" in "
        << locations.settingsFile << '\n';
    return 2;
}

}  // namespace

// The text is a single literal and takes nothing from the code. Defaults, guard thresholds and
// exit statuses are written out by hand, so a change to any of them has to be repeated here.
std::string UsageText() {
    return "Usage:\n"
           "  vandrel                                 open the window\n"
           "  vandrel --run NAME                      run the saved profile NAME\n"
           "  vandrel --mirror SOURCE DESTINATION     run with these folders\n"
           "          [--skip-subfolders] [--case-sensitive] [--compare-size]\n"
           "          [--copy-older] [--report none|overwrite|append]   (default overwrite)\n"
           "          --copy-older copies a file whose time differs from its copy's either\n"
           "          way, not only a newer one (a profile: CopyOlder=1 in its section)\n"
           "  vandrel --undo DESTINATION [--dry-run]  take back the last run that changed\n"
           "          DESTINATION: what it replaced or deleted returns from its version folder,\n"
           "          what it made goes into a new one, so the undo can be undone in turn\n"
           "  vandrel --list-runs DESTINATION         list the runs kept for DESTINATION\n"
           "          [--no-versions] [--keep-days N]\n"
           "          what a run replaces or deletes is moved into DESTINATION/.vandrel/\n"
           "          versions/<start time>/ and kept N days (default 30); --no-versions or\n"
           "          --keep-days 0 deletes and overwrites instead (a profile: Versions=0,\n"
           "          KeepDays=N)\n"
           "Common options:\n"
           "  --settings FILE      use FILE instead of Vandrel.ini; Report.txt is then beside it\n"
           "  --report-file FILE   write the report to FILE instead of Report.txt\n"
           "  --dry-run            change nothing, write no report, print what would be done;\n"
           "                       exit 3 with the guard's reason when a guard would stop\n"
           "                       the run\n"
           "  --exclude PATTERN    leave out entries PATTERN matches (repeatable): not copied,\n"
           "                       and kept at the destination; '*.tmp' a name at any depth,\n"
           "                       'Photos/raw' a path below the top folders, 'build/' folders\n"
           "                       only, '**' any number of levels; with --run added to the\n"
           "                       profile's patterns\n"
           "  --exclude-from FILE  the patterns of FILE, one a line, '#' starting a comment\n"
           "  --delete-excluded    delete the excluded entries at the destination instead\n"
           "  --max-delete N       refuse (exit 3) a run that would delete more than N entries\n"
           "  --allow-mass-delete  run even when the source is empty or the run would delete\n"
           "                       at least 10 entries and more than half of the destination\n"
           "  --allow-mass-change  run even when the run would replace at least 10 files and\n"
           "                       more than half of the destination's files\n"
           "  --log-json FILE      write the run to FILE as JSON Lines, one object per action\n"
           "                       and a last one with the counts and the exit status\n"
           "  -q, --quiet          print only failures (with their reasons) and the summary\n"
           "  -h, --help           show this text\n"
           "  --version            show the version\n"
           "Exit status: 0 no failures, 1 failures, a folder that could not be listed or\n"
           "was not mirrored completely, a report or standard output that could not be\n"
           "written, 2 the run could not start, 3 refused by a deletion or replacement\n"
           "guard (nothing changed; also a dry run whose real run a guard would refuse),\n"
           "4 stopped by SIGINT or SIGTERM (a second one ends the process at once, the\n"
           "report closed with its end). --undo: 0 done, 1 entries left as they were,\n"
           "2 nothing to undo or a run's record that cannot be read.\n";
}

// Returns nullopt with the reason in error at the first argument that does not fit. Success leaves
// error as it came, so the result, not the text, tells the two apart.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string& error) {
    Arguments parsed;
    bool anyCommand = false;
    bool mirrorFlags = false;
    // Giving the same command twice is accepted, and the later values replace the earlier ones;
    // two different commands are an error. anyCommand is kept apart from parsed.command because
    // the checks at the end need to know whether the user named a command at all.
    auto setCommand = [&](Command command) {
        if (anyCommand && parsed.command != command) {
            error =
                "only one of --mirror, --run, --undo, --list-runs, --help and --version may be "
                "given";
            return false;
        }
        anyCommand = true;
        parsed.command = command;
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument and moves the loop's index past it, so it is not read as an
        // option. For --keep-days 7 at index 0, text becomes 7, i becomes 1 and the loop goes on
        // at 2. The value is taken as it stands, even when it begins with a dash.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--mirror") {
            if (!setCommand(Command::Mirror) || !value(parsed.source) ||
                !value(parsed.destination)) {
                // The general message about a missing value is replaced by one that names both
                // folders. A clash of commands has already put its own text in error, and that one
                // is kept.
                if (error.empty() || error == "--mirror needs a value") {
                    error = "--mirror needs SOURCE and DESTINATION";
                }
                return std::nullopt;
            }
            parsed.source = WithNativeSeparators(std::move(parsed.source));
            parsed.destination = WithNativeSeparators(std::move(parsed.destination));
        } else if (arg == "--run") {
            if (!setCommand(Command::Run) || !value(parsed.profileName)) {
                return std::nullopt;
            }
        } else if (arg == "--undo" || arg == "--list-runs") {
            if (!setCommand(arg == "--undo" ? Command::Undo : Command::ListRuns) ||
                !value(parsed.destination)) {
                return std::nullopt;
            }
            parsed.destination = WithNativeSeparators(std::move(parsed.destination));
        } else if (arg == "--help" || arg == "-h" || IsPlatformHelpSwitch(arg)) {
            if (!setCommand(Command::Help)) {
                return std::nullopt;
            }
        } else if (arg == "--version") {
            if (!setCommand(Command::Version)) {
                return std::nullopt;
            }
        } else if (arg == "--skip-subfolders") {
            parsed.options.skipSubfolders = 1;
            mirrorFlags = true;
        } else if (arg == "--case-sensitive") {
            parsed.options.caseSensitive = 1;
            mirrorFlags = true;
        } else if (arg == "--compare-size") {
            parsed.options.compareSize = 1;
            mirrorFlags = true;
        } else if (arg == "--copy-older") {
            parsed.options.copyOlder = 1;
            mirrorFlags = true;
        } else if (arg == "--no-versions") {
            parsed.options.versions = 0;
            mirrorFlags = true;
        } else if (arg == "--keep-days") {
            if (!value(text)) {
                return std::nullopt;
            }
            char* end = nullptr;
            const unsigned long days = std::strtoul(text.c_str(), &end, 10);
            // strtoul alone would skip leading blanks and accept a sign, so the first character
            // must be a digit. Text left over, as in 7d, stops end before the terminator. A number
            // too large for the type comes back as the type's maximum and fails the upper bound,
            // so the cast to int below always fits.
            if (text.empty() || text[0] < '0' || text[0] > '9' || end == nullptr || *end != '\0' ||
                days > 36500) {
                error = "--keep-days takes a number of days from 0 to 36500";
                return std::nullopt;
            }
            parsed.options.keepDays = static_cast<int>(days);
            mirrorFlags = true;
        } else if (arg == "--report") {
            if (!value(text)) {
                return std::nullopt;
            }
            const std::optional<int> mode = ParseReportMode(text);
            if (!mode) {
                error = "--report takes none, overwrite or append";
                return std::nullopt;
            }
            parsed.options.reportMode = *mode;
            mirrorFlags = true;
        } else if (arg == "--settings") {
            if (!value(text)) {
                return std::nullopt;
            }
            parsed.settingsFile = text;
        } else if (arg == "--report-file") {
            if (!value(text)) {
                return std::nullopt;
            }
            parsed.reportFile = text;
        } else if (arg == "--dry-run") {
            parsed.dryRun = true;
        } else if (arg == "--exclude" || arg == "--exclude-from") {
            if (!value(text)) {
                return std::nullopt;
            }
            // Patterns and pattern files share one list to keep the order in which they were
            // given; GatherExclusions reads the files later, so parsing touches no disk for them.
            parsed.exclusions.push_back({arg == "--exclude" ? Arguments::Exclusion::Kind::Pattern
                                                            : Arguments::Exclusion::Kind::File,
                                         text});
        } else if (arg == "--delete-excluded") {
            parsed.deleteExcluded = true;
        } else if (arg == "--log-json") {
            if (!value(text)) {
                return std::nullopt;
            }
            parsed.logJson = text;
        } else if (arg == "--quiet" || arg == "-q") {
            parsed.quiet = true;
        } else if (arg == "--allow-mass-delete") {
            parsed.allowMassDelete = true;
        } else if (arg == "--allow-mass-change") {
            parsed.allowMassChange = true;
        } else if (arg == "--max-delete") {
            if (!value(text)) {
                return std::nullopt;
            }
            char* end = nullptr;
            const unsigned long long limit = std::strtoull(text.c_str(), &end, 10);
            // strtoull would accept -1 and wrap it to 18446744073709551615, a limit that stops
            // nothing, hence the test for a leading minus. Letters after the digits, as in 12x,
            // are refused through end.
            if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0') {
                error = "--max-delete takes a number of entries";
                return std::nullopt;
            }
            parsed.maxDelete = limit;
        } else {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
    }
    // Checked after the loop because the command may follow its options: --compare-size --mirror A
    // B is as good as the other order.
    if (mirrorFlags && parsed.command != Command::Mirror) {
        error =
            "--skip-subfolders, --case-sensitive, --compare-size, --copy-older, --no-versions, "
            "--keep-days and --report belong to --mirror";
        return std::nullopt;
    }
    const bool undoCommand = parsed.command == Command::Undo || parsed.command == Command::ListRuns;
    // These options act on a mirror run and would have no effect here, so they are refused.
    // --dry-run passes for --undo, which hands it on, but not for --list-runs, which changes
    // nothing by its purpose.
    if (undoCommand &&
        (parsed.settingsFile || parsed.reportFile || parsed.maxDelete || parsed.allowMassDelete ||
         parsed.allowMassChange || !parsed.exclusions.empty() || parsed.deleteExcluded ||
         (parsed.dryRun && parsed.command == Command::ListRuns))) {
        error = parsed.command == Command::Undo ? "--undo takes only --dry-run"
                                                : "--list-runs takes no options";
        return std::nullopt;
    }
    // Without a command there is no run for these options to act on. Since the options of --mirror
    // were judged above, --settings is the one option that passes here on its own.
    if (!anyCommand &&
        (parsed.dryRun || parsed.reportFile || parsed.maxDelete || parsed.allowMassDelete ||
         parsed.allowMassChange || !parsed.exclusions.empty() || parsed.deleteExcluded ||
         parsed.logJson || parsed.quiet)) {
        error =
            "--dry-run, --report-file, --max-delete, --allow-mass-delete, --allow-mass-change, "
            "--exclude, --exclude-from, --delete-excluded, --log-json and --quiet need --mirror "
            "or --run";
        return std::nullopt;
    }
    return parsed;
}

namespace {

// Each command returns its own exit status. The window is not opened from here: that command
// leaves the switch and gets the usage text on standard error with status 2.
int RunCommand(const Arguments& arguments, std::ostream& out, std::ostream& err,
               bool progressOnTerminal) {
    switch (arguments.command) {
        case Command::Help:
            out << UsageText();
            return 0;
        case Command::Version:
            // The version macro is joined to its neighbours as adjacent literals, so it must
            // expand to a string literal.
            out << "Vandrel " VANDREL_VERSION "\n";
            return 0;
        case Command::Mirror: {
            MirrorSettings settings{arguments.source, arguments.destination, arguments.options};
            // Exclusions start empty, as there is no profile to bring any; those of the command
            // line are added in RunMirror.
            return RunMirror(settings, {}, arguments, LocateFiles(arguments.settingsFile), out, err,
                             progressOnTerminal);
        }
        case Command::Run:
            return RunProfile(arguments, out, err, progressOnTerminal);
        case Command::Undo:
            return RunUndoCommand(arguments.destination, arguments.dryRun,
                                  static_cast<std::int64_t>(std::time(nullptr)), out, err);
        case Command::ListRuns:
            return RunListRunsCommand(arguments.destination, out, err);
        case Command::Window:
            break;
    }
    err << UsageText();
    return 2;
}

}  // namespace

// Checks standard output once for all commands, after their last word. The flush comes first
// because a full disk or a closed pipe may show only when buffered text is really written. For a
// run with a JSON log, RunMirror has made the same check earlier, so that the status in the log
// agrees with the one returned here.
int RunCommandLine(const Arguments& arguments, std::ostream& out, std::ostream& err,
                   bool progressOnTerminal) {
    int status = RunCommand(arguments, out, err, progressOnTerminal);
    out.flush();
    if (!out.good()) {
        err << kOutputFailed << '\n' << std::flush;
        if (status == 0) {
            status = 1;
        }
    }
    return status;
}

}  // namespace vandrel::cli
