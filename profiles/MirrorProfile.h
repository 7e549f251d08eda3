#pragma once

#include <string>
#include <vector>

#include "model/MirrorOptions.h"

namespace vandrel {

// A named copy of the window's settings: the two folders, the three options, the report mode
// and the exclusion patterns. A value: copying copies every field.
struct MirrorProfile {
    int reportMode = 1;       // ReportFile: 0 none, 1 overwrite, 2 append
    std::string name;         // ProfileName
    std::string destination;  // ToPath
    std::string source;       // FromPath
    int skipSubfolders = 0;   // SubDir
    int compareSize = 0;      // FileSize
    int caseSensitive = 0;    // ChrBigSmall
    // Exclude, the patterns joined by '|'; a file without the key has none.
    std::vector<std::string> exclusions;
    int deleteExcluded = 0;  // DeleteExcluded: excluded destination entries are deleted
    int copyOlder = 0;       // CopyOlder: set only in the file, the window has no control
    int confirmPlan = 0;     // ConfirmPlan: the window shows the plan before it acts
    // Versions=0 turns versions off; KeepDays, the days they are kept. Set only in the file.
    int versions = 1;
    int keepDays = 30;

    MirrorOptions Options() const {
        return MirrorOptions{skipSubfolders, caseSensitive, compareSize, reportMode,
                             copyOlder,      versions,      keepDays};
    }
    ExclusionSettings Exclusions() const {
        return ExclusionSettings{
            exclusions, deleteExcluded != 0 ? ExcludedEntries::Deleted : ExcludedEntries::Kept};
    }
    friend bool operator==(const MirrorProfile&, const MirrorProfile&) = default;
};

}  // namespace vandrel
