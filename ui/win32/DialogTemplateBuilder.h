#pragma once

#include <vector>

#include "ui/DialogTemplate.h"

namespace vandrel::ui::win32 {

// Lays out `dialogTemplate` as an in-memory DLGTEMPLATEEX with its DLGITEMTEMPLATEEX items, as
// a resource compiler would from an .rc file: the same tables the Qt backend reads become the
// template DialogBoxIndirectParamW runs. The buffer is DWORD-aligned as the API requires.
std::vector<unsigned long> BuildDialogTemplate(const DialogTemplate& dialogTemplate);

}  // namespace vandrel::ui::win32
