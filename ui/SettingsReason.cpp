#include "ui/SettingsReason.h"

#include "base/ErrorText.h"

namespace vandrel::ui {

std::string SettingsReason(const std::string& error, const FileError& cause) {
    if (cause.step() == FileStep::Refused) {
        return "通常のファイルではありません。";  // the one refusal of the settings file's layer
    }
    const std::string text = ErrorText(cause);
    return text.empty() ? error : text;
}

}  // namespace vandrel::ui
