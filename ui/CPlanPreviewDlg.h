#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/PlanPreview.h"
#include "ui/Dialog.h"

namespace vandrel::ui {

// The plan of a run before any change (template 133): its counts and its entries, deletions
// first, with 実行 and キャンセル. DoModal returns 1 for 実行 only; キャンセル, Esc, Enter and
// the close box return 2.
class CPlanPreviewDlg : public Dialog {
  public:
    // The list shows at most this many entries and then one line naming how many more there
    // are: beyond that no one reads a list, and filling it would hold the window.
    static constexpr std::size_t kMaxLines = 20000;

    // `entries` as PlanPreview::List gave them, at most kMaxLines of them.
    CPlanPreviewDlg(Toolkit& toolkit, const PlanPreview& preview,
                    std::vector<PreviewEntry> entries);

    // The texts the dialog shows: the counts, and the list's lines.
    const std::string& CountsText() const { return counts_; }
    const std::vector<std::string>& Lines() const { return lines_; }

    // "12.3 MB (12,345,678 バイト)".
    static std::string SizeText(std::uint64_t bytes);
    // The list's line of one entry.
    static std::string LineOf(const PreviewEntry& entry);

  protected:
    void OnInitDialog() override;
    void OnControlCommand(int id, Notification notification) override;
    // Command 1 (Enter where no button is the default): the safe answer.
    void OnOK() override;

  private:
    std::string counts_;
    std::vector<std::string> lines_;
};

}  // namespace vandrel::ui
