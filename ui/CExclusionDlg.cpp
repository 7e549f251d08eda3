/*
 * Edits a list of exclusion patterns as plain text, one to a line. The constructor joins the list
 * into text_, and Bindings ties that string to the edit control. Patterns splits it again,
 * dropping blank lines.
 */
#include "ui/CExclusionDlg.h"

#include "ui/Templates.h"

namespace vandrel::ui {

CExclusionDlg::CExclusionDlg(Toolkit& toolkit, const std::vector<std::string>& patterns)
    : Dialog(toolkit, ExclusionTemplate()) {
    for (const std::string& pattern : patterns) {
        text_ += pattern;
        text_ += "\r\n";  // as a Windows edit box holds its lines
    }
}

std::vector<Binding> CExclusionDlg::Bindings() {
    return {Binding{kExclusionEdit, BindingKind::Text, &text_}};
}

std::vector<std::string> CExclusionDlg::Patterns() const {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start < text_.size()) {
        std::size_t end = text_.find('\n', start);
        if (end == std::string::npos) {
            end = text_.size();
        }
        std::string line = text_.substr(start, end - start);
        // After a last line without '\n' this is size() + 1, which ends the loop.
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) {
            continue;
        }
        // Trimming also removes the '\r' of each line end: " *.tmp \r" gives "*.tmp".
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        // The settings file joins the patterns with '|': a line holding one would come back
        // as two.
        if (line.find('|') == std::string::npos) {
            patterns.push_back(std::move(line));
        }
    }
    return patterns;
}

std::vector<std::string> CExclusionDlg::ReadyList() {
    // None of these holds '|', so Patterns would keep each one.
    return {"~$*", "*.tmp", "Thumbs.db", "desktop.ini", ".~lock.*#"};
}

}  // namespace vandrel::ui
