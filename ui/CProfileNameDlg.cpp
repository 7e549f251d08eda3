/*
 * Binds one edit box to `name_`, which the base class fills on OK; Cancel leaves it unchanged.
 */
#include "ui/CProfileNameDlg.h"

#include "ui/Templates.h"

namespace vandrel::ui {

CProfileNameDlg::CProfileNameDlg(Toolkit& toolkit) : Dialog(toolkit, ProfileNameTemplate()) {}

std::vector<Binding> CProfileNameDlg::Bindings() {
    return {Binding{kProfileNameEdit, BindingKind::Text, &name_}};
}

}  // namespace vandrel::ui
