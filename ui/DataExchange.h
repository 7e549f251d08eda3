#pragma once

#include <span>
#include <string>

#include "ui/DialogTemplate.h"
#include "ui/DialogWindow.h"

namespace vandrel::ui {

enum class BindingKind {
    Text,        // edit box <-> string
    Check,       // checkbox <-> int: 1 on, 0 off (writing any non-zero value turns it on)
    RadioGroup,  // radio group starting at the control <-> int: index of the button that is on
    ListText,    // drop-down list <-> string: text of the selected item
};

// One field of a dialog bound to one control: `text` for Text and ListText, `value` for Check
// and RadioGroup.
struct Binding {
    int controlId;
    BindingKind kind;
    std::string* text = nullptr;
    int* value = nullptr;
};

enum class ExchangeDirection {
    ControlsToFields,  // "read controls into fields"
    FieldsToControls,  // "write fields to controls"
};

// Moves every binding's value in `direction`, in bindings order, with the classic rules:
// - RadioGroup: the group is the bound radio button and the radio buttons after it in template
//   order up to the next control with kGroup; controls between them that are not radio buttons
//   are skipped. Reading gives the index of the first button that is on, -1 when none is.
//   Writing turns on the button with that index and every other one off, so a value outside
//   the group turns them all off.
// - ListText: reading gives the selected item's text, "" when nothing is selected. Writing
//   selects the first item whose text begins with the string, letter case ignored; when no
//   item does, the selection stays as it was.
void ExchangeData(DialogWindow& window, const DialogTemplate& dialogTemplate,
                  std::span<const Binding> bindings, ExchangeDirection direction);

// The index of the first item of list `id` whose text begins with `prefix` ignoring letter
// case, -1 when none does.
int FindListPrefix(const DialogWindow& window, int id, const std::string& prefix);

}  // namespace vandrel::ui
