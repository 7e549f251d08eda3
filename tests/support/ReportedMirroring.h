#pragma once

#include <string>
#include <utility>

#include "engine/FileSystem.h"
#include "engine/MirrorHost.h"
#include "engine/Mirroring.h"
#include "report/ReportListener.h"

namespace vandrel::testing {

// Holds the listener so that it is built before the run it listens to.
struct ReportListenerHolder {
    ReportListener report;
};

// A run that keeps its report at `reportPath`, as the window and the command line attach it.
class ReportedMirroring : private ReportListenerHolder, public Mirroring {
  public:
    ReportedMirroring(FileSystem& fileSystem, MirrorHost& host, std::string reportPath)
        : ReportListenerHolder{ReportListener(
              std::move(reportPath),
              [&fileSystem](const std::string& path) { return fileSystem.EntryIdentity(path); })},
          Mirroring(fileSystem, host) {
        AddListener(report);
    }
};

}  // namespace vandrel::testing
