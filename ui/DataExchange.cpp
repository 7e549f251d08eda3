/*
 * Copies values between a dialog's fields and its controls, one binding at a time. ExchangeData
 * picks the direction, and ReadBinding and WriteBinding each switch on the binding's kind. Both
 * get radio buttons from RadioGroup, so an index means the same button when read and when written.
 * The bindings hold raw pointers that are dereferenced unchecked, so the pointer that belongs to
 * the kind must be set.
 */
#include "ui/DataExchange.h"

#include <vector>

#include "base/PathText.h"

namespace vandrel::ui {

namespace {

// The radio buttons of the group that starts at `firstId`, in template order.
std::vector<int> RadioGroup(const DialogTemplate& dialogTemplate, int firstId) {
    std::vector<int> group;
    const int first = dialogTemplate.IndexOf(firstId);
    // An unknown id gives an empty group: reading then yields -1 and writing does nothing.
    if (first < 0) {
        return group;
    }
    for (std::size_t i = static_cast<std::size_t>(first); i < dialogTemplate.controls.size(); ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        // The first control normally carries kGroup itself, so only a later one ends the group.
        if (i != static_cast<std::size_t>(first) && (control.style & kGroup) != 0) {
            break;
        }
        if (control.kind == ControlKind::RadioButton) {
            group.push_back(control.id);
        }
    }
    return group;
}

void ReadBinding(DialogWindow& window, const DialogTemplate& dialogTemplate,
                 const Binding& binding) {
    switch (binding.kind) {
        case BindingKind::Text:
            *binding.text = window.GetText(binding.controlId);
            break;
        case BindingKind::Check:
            *binding.value = window.GetCheck(binding.controlId) != 0 ? 1 : 0;
            break;
        case BindingKind::RadioGroup: {
            const std::vector<int> group = RadioGroup(dialogTemplate, binding.controlId);
            *binding.value = -1;
            // The index counts radio buttons, not template positions: with a label between the
            // first and second button, the second is still 1.
            for (std::size_t i = 0; i < group.size(); ++i) {
                if (window.GetCheck(group[i]) != 0) {
                    *binding.value = static_cast<int>(i);
                    break;
                }
            }
            break;
        }
        case BindingKind::ListText: {
            const int selection = window.GetListSelection(binding.controlId);
            *binding.text =
                selection < 0 ? std::string() : window.ListItemText(binding.controlId, selection);
            break;
        }
    }
}

void WriteBinding(DialogWindow& window, const DialogTemplate& dialogTemplate,
                  const Binding& binding) {
    switch (binding.kind) {
        case BindingKind::Text:
            window.SetText(binding.controlId, *binding.text);
            break;
        case BindingKind::Check:
            window.SetCheck(binding.controlId, *binding.value != 0 ? 1 : 0);
            break;
        case BindingKind::RadioGroup: {
            const std::vector<int> group = RadioGroup(dialogTemplate, binding.controlId);
            // Every button is written, because SetCheck on one does not turn the others off.
            for (std::size_t i = 0; i < group.size(); ++i) {
                window.SetCheck(group[i], *binding.value == static_cast<int>(i) ? 1 : 0);
            }
            break;
        }
        case BindingKind::ListText: {
            const int found = FindListPrefix(window, binding.controlId, *binding.text);
            if (found >= 0) {
                window.SetListSelection(binding.controlId, found);
            }
            break;
        }
    }
}

}  // namespace

int FindListPrefix(const DialogWindow& window, int id, const std::string& prefix) {
    const std::string folded = FoldLetterCase(prefix);
    const int count = window.ListCount(id);
    for (int i = 0; i < count; ++i) {
        // The first match wins even if a later item is equal: "ab" finds "ABC" when that stands
        // before "ab", and reading the list back then gives "ABC".
        if (FoldLetterCase(window.ListItemText(id, i)).starts_with(folded)) {
            return i;
        }
    }
    return -1;
}

void ExchangeData(DialogWindow& window, const DialogTemplate& dialogTemplate,
                  std::span<const Binding> bindings, ExchangeDirection direction) {
    for (const Binding& binding : bindings) {
        if (direction == ExchangeDirection::ControlsToFields) {
            ReadBinding(window, dialogTemplate, binding);
        } else {
            WriteBinding(window, dialogTemplate, binding);
        }
    }
}

}  // namespace vandrel::ui
