#pragma once

#include <string>

#include "ui/Dialog.h"

namespace vandrel::ui {

// Asks for the name of a new profile (template 131). The name is taken as typed, without any
// limit or trimming.
class CProfileNameDlg : public Dialog {
  public:
    explicit CProfileNameDlg(Toolkit& toolkit);

    const std::string& Name() const { return name_; }

  protected:
    std::vector<Binding> Bindings() override;

  private:
    std::string name_;
};

}  // namespace vandrel::ui
