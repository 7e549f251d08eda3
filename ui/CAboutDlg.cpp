/*
 * Adds only a constructor, which passes the About template to Dialog.
 */
#include "ui/CAboutDlg.h"

#include "ui/Templates.h"

namespace vandrel::ui {

CAboutDlg::CAboutDlg(Toolkit& toolkit) : Dialog(toolkit, AboutTemplate()) {}

}  // namespace vandrel::ui
