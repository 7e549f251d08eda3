#pragma once

#include <string>
#include <vector>

#include "ui/Dialog.h"

namespace vandrel::ui {

// The exclusion patterns of the window's settings (template 132): one pattern a line.
class CExclusionDlg : public Dialog {
  public:
    CExclusionDlg(Toolkit& toolkit, const std::vector<std::string>& patterns);

    // The lines as OK left them: blanks at either end dropped, empty lines and lines holding
    // the settings file's separator '|' left out.
    std::vector<std::string> Patterns() const;

    // The list a new profile starts with.
    static std::vector<std::string> ReadyList();

  protected:
    std::vector<Binding> Bindings() override;

  private:
    std::string text_;
};

}  // namespace vandrel::ui
