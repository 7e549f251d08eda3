#pragma once

#include <string>
#include <vector>

namespace vandrel {

// The report modes of the radio group. A stored value outside 0..2 leaves no button on, and
// the window then reads back -1, which opens the report like Overwrite.
enum class ReportMode { None = 0, Overwrite = 1, Append = 2 };

// The option values a run reads from its host. Each is an int as the window's fields and the
// settings file hold them: 0 is off, anything else on.
struct MirrorOptions {
    int skipSubfolders = 0;
    int caseSensitive = 0;
    int compareSize = 0;
    int reportMode = 1;
    // A file whose time differs from its copy's either way is copied, not only a newer one:
    // a mirror that follows a source set back to an older version.
    int copyOlder = 0;
    // What a run replaces or deletes is moved into the destination's `.vandrel/versions/`, and
    // kept for `keepDays` days (0 keeps nothing, as versions off).
    int versions = 1;
    int keepDays = 30;

    // Any value other than 0 (none) writes a report; 2 appends, everything else rewrites.
    ReportMode Report() const {
        if (reportMode == 0) {
            return ReportMode::None;
        }
        return reportMode == 2 ? ReportMode::Append : ReportMode::Overwrite;
    }
};

// What becomes of destination entries an exclusion pattern matches.
enum class ExcludedEntries { Kept = 0, Deleted = 1 };

// What the start of a run reads from its host: the two folder fields as the host holds them
// and the options.
struct MirrorSettings {
    std::string source;
    std::string destination;
    MirrorOptions options;
};

// The entries a run leaves out: its exclusion patterns, and what becomes of the destination
// entries they match.
struct ExclusionSettings {
    std::vector<std::string> patterns;
    ExcludedEntries excluded = ExcludedEntries::Kept;
};

}  // namespace vandrel
