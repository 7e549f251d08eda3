#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace vandrel::cli {

// --undo DESTINATION: takes back the last run that changed it, one line per entry on `out`
// and a summary. 0 done, 1 some entries left as they were (or the undo's journal could not
// be completed), 2 nothing to undo, a journal that cannot be read, or a destination that
// cannot be opened (said on `err`; nothing changed). `dryRun` prints the moves and makes none.
int RunUndoCommand(const std::string& destination, bool dryRun, std::int64_t now, std::ostream& out,
                   std::ostream& err);

// --list-runs DESTINATION: one line per run kept there, newest first. 0, or 2 when the
// destination or its runs folder cannot be read.
int RunListRunsCommand(const std::string& destination, std::ostream& out, std::ostream& err);

}  // namespace vandrel::cli
