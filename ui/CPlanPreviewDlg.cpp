/*
 * Turns a plan's totals and entries into display text once, in the constructor, so the texts can
 * be read before the dialog opens. The base class calls OnInitDialog when the controls exist, and
 * only then are the finished texts copied into them. Bindings() is not overridden, so nothing the
 * user does in the controls flows back; the answer is just the result code passed to EndDialog.
 */
#include "ui/CPlanPreviewDlg.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "ui/Templates.h"
#include "ui/UiTexts.h"

namespace vandrel::ui {
namespace {

// `format` with each "%u" and "%s" replaced in turn by the next of `values`.
std::string Fill(const char* format, const std::vector<std::string>& values) {
    std::string text = format;
    std::size_t at = 0;
    for (const std::string& value : values) {
        at = text.find('%', at);
        // Stops at a lone '%' at the end, which has no letter to replace along with it.
        if (at == std::string::npos || at + 1 >= text.size()) {
            break;
        }
        text.replace(at, 2, value);
        // Skipping the inserted text keeps a '%' inside a value from being taken for the next
        // placeholder.
        at += value.size();
    }
    return text;
}

std::string Grouped(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so an inserted comma never shifts the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

}  // namespace

CPlanPreviewDlg::CPlanPreviewDlg(Toolkit& toolkit, const PlanPreview& preview,
                                 std::vector<PreviewEntry> entries)
    : Dialog(toolkit, PlanPreviewTemplate()) {
    counts_ = Fill(texts::kPlanCounts,
                   {std::to_string(preview.Deletions()), std::to_string(preview.Replacements()),
                    std::to_string(preview.NewCopies()), std::to_string(preview.FolderCreations()),
                    SizeText(preview.Bytes())});
    if (preview.Moves() > 0) {
        counts_ += Fill(texts::kPlanMoves, {std::to_string(preview.Moves())});
    }
    if (entries.size() > kMaxLines) {
        entries.resize(kMaxLines);
    }
    lines_.reserve(entries.size() + 1);
    for (const PreviewEntry& entry : entries) {
        lines_.push_back(LineOf(entry));
    }
    // Compared after the cut above: with 20005 entries planned and 20000 kept, the last line
    // reports 5.
    if (preview.Entries() > entries.size()) {
        lines_.push_back(
            Fill(texts::kPlanMore, {std::to_string(preview.Entries() - entries.size())}));
    }
}

std::string CPlanPreviewDlg::SizeText(std::uint64_t bytes) {
    const std::string exact = Grouped(bytes) + " " + texts::kBytes;
    if (bytes < 1024) {
        return exact;
    }
    const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The bound on `unit` keeps the index inside the table, so huge sizes stay in PB. 1536 bytes
    // skip the loop and show as 1.5 KB, followed by the exact count.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f %s", value, units[unit]);
    return std::string(shown) + " (" + exact + ")";
}

std::string CPlanPreviewDlg::LineOf(const PreviewEntry& entry) {
    switch (entry.kind) {
        case ActionKind::Delete:
            return texts::kPlanDelete + entry.path;
        case ActionKind::DeleteDirectory:
            return texts::kPlanDeleteFolder + entry.path +
                   (entry.amount > 0
                        ? Fill(texts::kPlanFolderContents, {std::to_string(entry.amount)})
                        : std::string());
        case ActionKind::CreateDirectory:
            return texts::kPlanCreateFolder + entry.path;
        case ActionKind::Move:
            return texts::kPlanMove + entry.path;
        case ActionKind::Copy:
        case ActionKind::ListingFailed:
        case ActionKind::LeftOut:  // told by the run, never planned
            break;
    }
    // Copy leaves the switch to get here, where `replaces` picks the wording.
    return (entry.replaces ? texts::kPlanReplace : texts::kPlanCopy) + entry.path;
}

void CPlanPreviewDlg::OnInitDialog() {
    Window()->SetText(kPlanCountsText, counts_);
    Window()->SetListItems(kPlanList, lines_);
}

void CPlanPreviewDlg::OnControlCommand(int id, Notification notification) {
    // Ids 1 and 2 never arrive here as clicks; Dialog::OnCommand sends those to OnOK and OnCancel.
    if (id == kPlanRunButton && notification == Notification::Clicked) {
        EndDialog(kIdOk);
    }
}

void CPlanPreviewDlg::OnOK() {
    EndDialog(kIdCancel);
}

}  // namespace vandrel::ui
