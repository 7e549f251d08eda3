#pragma once

#include <string_view>

#include "base/win32/Windows.h"

namespace vandrel::win32 {

// True when the folder open as `folder` (at `path`) lies on a network share: a UNC path
// (\\server\share, \\?\UNC\server\share), a drive whose root GetDriveTypeW calls DRIVE_REMOTE
// (a mapped network drive; under Wine a drive marked "network" in HKLM\Software\Wine\Drives),
// or a handle whose device information names a remote device or a network file system (a
// share reached by another way, such as a folder mounted from a share). Calls on such a folder
// go through the network redirector and may block until its server answers or the redirector
// gives up.
bool IsRemoteFolder(HANDLE folder, std::string_view path);

// The parts of it, exposed for tests: the path alone, and the handle alone.
bool IsUncPath(std::wstring_view path);
bool HandleIsOnRemoteDevice(HANDLE folder);

}  // namespace vandrel::win32
