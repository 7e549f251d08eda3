#pragma once

#include <string>

#include "model/MirrorOptions.h"

namespace vandrel {

// A named copy of the window's settings: the two folders, the three options and the report
// mode. A value: copying copies all seven fields.
struct MirrorProfile {
    int reportMode = 1;       // ReportFile: 0 none, 1 overwrite, 2 append
    std::string name;         // ProfileName
    std::string destination;  // ToPath
    std::string source;       // FromPath
    int skipSubfolders = 0;   // SubDir
    int compareSize = 0;      // FileSize
    int caseSensitive = 0;    // ChrBigSmall

    MirrorOptions Options() const {
        return MirrorOptions{skipSubfolders, caseSensitive, compareSize, reportMode};
    }
    friend bool operator==(const MirrorProfile&, const MirrorProfile&) = default;
};

}  // namespace vandrel
