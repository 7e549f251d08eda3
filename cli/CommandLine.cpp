#include "cli/CommandLine.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "VandrelVersion.h"
#include "base/CommandLineText.h"
#include "base/FileIo.h"
#include "cli/ConsoleHost.h"
#include "cli/StopSignals.h"
#include "engine/DryRunFileSystem.h"
#include "engine/ExclusionFilter.h"
#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "profiles/FileLocations.h"
#include "profiles/ProfileStore.h"
#include "report/ReportListener.h"

namespace vandrel::cli {
namespace {

// After a refused run: how to see what it would have done, changing nothing.
constexpr const char kRefusedHint[] =
    "実行される内容は --dry-run を付けると、何も変更せずに確認できます。";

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
    for (const Arguments::Exclusion& exclusion : arguments.exclusions) {
        if (exclusion.kind == Arguments::Exclusion::Kind::Pattern) {
            exclusions.patterns.push_back(exclusion.text);
            continue;
        }
        std::string bytes;
        std::string error;
        if (ReadWholeFile(exclusion.text, bytes, error) != ReadStatus::Ok) {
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
    std::unique_ptr<FileSystem> native = MakeNativeFileSystem();
    std::unique_ptr<FileSystem> dryRun;
    FileSystem* fileSystem = native.get();
    if (arguments.dryRun) {
        dryRun = std::make_unique<DryRunFileSystem>(*native);
        fileSystem = dryRun.get();
    }
    if (!GatherExclusions(arguments, exclusions, err)) {
        return 2;
    }
    ConsoleHost host(settings, out, err, progressOnTerminal);
    host.SetExclusions(std::move(exclusions));
    ConsoleHost::DeletionLimits limits;
    limits.maxDelete = arguments.maxDelete;
    limits.allowMassDelete = arguments.allowMassDelete;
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
    // A second signal ends the process, perhaps while the run hangs in a dead share: the
    // report still gets its end.
    const StopSignals signals([&mirroring] { mirroring.EndReportNow(kLastWordsWait); });
    const RunOutcome outcome = mirroring.StartMirroring();
    if (outcome.refused && !arguments.dryRun) {
        err << kRefusedHint << '\n';
    }
    return ExitStatus(outcome);
}

// Runs the first stored profile whose name is the given one, byte for byte. The settings file is
// only read.
int RunProfile(const Arguments& arguments, std::ostream& out, std::ostream& err,
               bool progressOnTerminal) {
    const FileLocations locations = LocateFiles(arguments.settingsFile);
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

std::string UsageText() {
    return "Usage:\n"
           "  vandrel                                 open the window\n"
           "  vandrel --run NAME                      run the saved profile NAME\n"
           "  vandrel --mirror SOURCE DESTINATION     run with these folders\n"
           "          [--skip-subfolders] [--case-sensitive] [--compare-size]\n"
           "          [--copy-older] [--report none|overwrite|append]   (default overwrite)\n"
           "          --copy-older copies a file whose time differs from its copy's either\n"
           "          way, not only a newer one (a profile: CopyOlder=1 in its section)\n"
           "          [--no-versions] [--keep-days N]\n"
           "          what a run replaces or deletes is moved into DESTINATION/.vandrel/\n"
           "          versions/<start time>/ and kept N days (default 30); --no-versions or\n"
           "          --keep-days 0 deletes and overwrites instead (a profile: Versions=0,\n"
           "          KeepDays=N)\n"
           "Common options:\n"
           "  --settings FILE      use FILE instead of Vandrel.ini; Report.txt is then beside it\n"
           "  --report-file FILE   write the report to FILE instead of Report.txt\n"
           "  --dry-run            change nothing, write no report, print what would be done\n"
           "                       and say whether a deletion guard would stop the run\n"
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
           "  -h, --help           show this text\n"
           "  --version            show the version\n"
           "Exit status: 0 no failures, 1 failures, a folder that could not be listed or\n"
           "was not mirrored completely, a report or standard output that could not be\n"
           "written, 2 the run could not start, 3 refused by a deletion guard (nothing\n"
           "changed), 4 stopped by SIGINT or SIGTERM (a second one ends the process at\n"
           "once, the report closed with its end).\n";
}

std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string& error) {
    Arguments parsed;
    bool anyCommand = false;
    bool mirrorFlags = false;
    auto setCommand = [&](Command command) {
        if (anyCommand && parsed.command != command) {
            error = "only one of --mirror, --run, --help and --version may be given";
            return false;
        }
        anyCommand = true;
        parsed.command = command;
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
            parsed.exclusions.push_back({arg == "--exclude" ? Arguments::Exclusion::Kind::Pattern
                                                            : Arguments::Exclusion::Kind::File,
                                         text});
        } else if (arg == "--delete-excluded") {
            parsed.deleteExcluded = true;
        } else if (arg == "--allow-mass-delete") {
            parsed.allowMassDelete = true;
        } else if (arg == "--max-delete") {
            if (!value(text)) {
                return std::nullopt;
            }
            char* end = nullptr;
            const unsigned long long limit = std::strtoull(text.c_str(), &end, 10);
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
    if (mirrorFlags && parsed.command != Command::Mirror) {
        error =
            "--skip-subfolders, --case-sensitive, --compare-size, --copy-older, --no-versions, "
            "--keep-days and --report belong to --mirror";
        return std::nullopt;
    }
    if (!anyCommand &&
        (parsed.dryRun || parsed.reportFile || parsed.maxDelete || parsed.allowMassDelete ||
         !parsed.exclusions.empty() || parsed.deleteExcluded)) {
        error =
            "--dry-run, --report-file, --max-delete, --allow-mass-delete, --exclude, "
            "--exclude-from and --delete-excluded need --mirror or --run";
        return std::nullopt;
    }
    return parsed;
}

namespace {

int RunCommand(const Arguments& arguments, std::ostream& out, std::ostream& err,
               bool progressOnTerminal) {
    switch (arguments.command) {
        case Command::Help:
            out << UsageText();
            return 0;
        case Command::Version:
            out << "Vandrel " VANDREL_VERSION "\n";
            return 0;
        case Command::Mirror: {
            MirrorSettings settings{arguments.source, arguments.destination, arguments.options};
            return RunMirror(settings, {}, arguments, LocateFiles(arguments.settingsFile), out, err,
                             progressOnTerminal);
        }
        case Command::Run:
            return RunProfile(arguments, out, err, progressOnTerminal);
        case Command::Window:
            break;
    }
    err << UsageText();
    return 2;
}

}  // namespace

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
