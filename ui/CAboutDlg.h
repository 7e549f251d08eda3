#pragma once

#include "ui/Dialog.h"

namespace vandrel::ui {

// The About box (template 100): exchanges no data, closes with OK or Esc.
class CAboutDlg : public Dialog {
  public:
    explicit CAboutDlg(Toolkit& toolkit);
};

}  // namespace vandrel::ui
