#pragma once

// <windows.h> without the macros that would rename the program's own operations (DeleteFile,
// CopyFile, ...) to their A/W forms. Platform code calls the W functions by their full names.
#include <windows.h>

#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef MessageBox
#undef RemoveDirectory
