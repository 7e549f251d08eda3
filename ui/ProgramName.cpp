#include "ui/ProgramName.h"

namespace vandrel::ui {

std::string ProgramNameFromPath(std::string_view programPath) {
    const std::size_t slash = programPath.find_last_of("/\\");
    std::string_view name =
        slash == std::string_view::npos ? programPath : programPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot belongs to the name (".vandrel" has no extension).
    if (dot != std::string_view::npos && dot != 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

}  // namespace vandrel::ui
