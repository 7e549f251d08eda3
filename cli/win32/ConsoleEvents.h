#pragma once

#include "base/win32/Windows.h"

namespace vandrel::cli::win32 {

// The console control handler that StopSignals registers, for a test that delivers the events
// Windows cannot be made to send (a closed console, a logoff, a shutdown). A close, logoff or
// shutdown event asks the run to stop and returns only once the run is over.
BOOL WINAPI HandleConsoleEvent(DWORD event);

}  // namespace vandrel::cli::win32
