/*
 * Carries out the undo and run-listing commands on the native file system and turns their results
 * into console text and an exit status. An undo goes in two steps: Prepare has to come back Done
 * before the target journal is read and Execute is called. Execute reports entries to a listener
 * that prints them as they arrive, and the totals follow from its outcome. Errors go to `err`, and
 * a failed step ends the command with 2.
 */
#include "cli/UndoCommands.h"

#include <memory>
#include <ostream>
#include <vector>

#include "base/CommandLineText.h"
#include "engine/FileSystem.h"
#include "engine/RunJournal.h"
#include "engine/RunUndo.h"

namespace vandrel::cli {
namespace {

class PrintingListener final : public UndoListener {
  public:
    PrintingListener(const std::string& destination, std::ostream& out)
        : destination_(destination), out_(out) {}

    void OnEntry(const UndoEntry& entry) override {
        const std::string path = Full(entry.path);
        // Checked before the move, so a failed entry is never printed as if it had been carried
        // out.
        if (entry.failed) {
            out_ << "元に戻せませんでした: " << path << " (" << entry.reason << ")\n";
            return;
        }
        switch (entry.move) {
            case UndoMove::Restored:
                out_ << "元に戻す: " << path << '\n';
                break;
            case UndoMove::PutAway:
                out_ << "退避: " << path << '\n';
                break;
            case UndoMove::Swapped:
                out_ << "以前の版に戻す: " << path << '\n';
                break;
            case UndoMove::MovedBack:
                out_ << "名前を戻す: " << Full(entry.fromPath) << " -> " << path << '\n';
                break;
        }
    }

  private:
    std::string Full(const std::string& relative) const {
        return WithNativeSeparators(JoinPath(destination_, relative));
    }

    // Held by reference, so the caller's string must outlive the listener.
    const std::string& destination_;
    std::ostream& out_;
};

}  // namespace

int RunUndoCommand(const std::string& destination, bool dryRun, std::int64_t now, std::ostream& out,
                   std::ostream& err) {
    const std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    RunUndo undo(*fileSystem, destination);
    const UndoOutcome prepared = undo.Prepare();
    if (prepared.status != UndoOutcome::Status::Done) {
        err << prepared.message << '\n';
        return 2;
    }
    const RunJournal& target = undo.Target();
    const std::string when = RunJournal::StampText(target.stamp);
    PrintingListener listener(destination, out);
    const UndoOutcome outcome = undo.Execute(listener, dryRun, now);
    if (outcome.status != UndoOutcome::Status::Done) {
        err << outcome.message << '\n';
        return 2;
    }
    // A dry run ends here with 0; moved is worded as what would be moved.
    if (dryRun) {
        out << when << " の実行（" << RunJournal::CountsText(target.counts) << "）を元に戻すと、"
            << outcome.moved << " 個の項目を移動します。\n"
            << "ドライラン: 何も変更していません。\n";
        return 0;
    }
    // A Done outcome can still carry a message, which is printed ahead of the summary and does not
    // stop it.
    if (!outcome.message.empty()) {
        err << outcome.message << '\n';
    }
    out << when << " の実行を元に戻しました。\n"
        << "移動 " << outcome.moved << " 個、失敗 " << outcome.failures << " 個。\n";
    // Either sign of trouble gives 1: with 0 failures but a message, the status is still 1.
    return outcome.failures != 0 || !outcome.message.empty() ? 1 : 0;
}

int RunListRunsCommand(const std::string& destination, std::ostream& out, std::ostream& err) {
    const std::unique_ptr<FileSystem> fileSystem = MakeNativeFileSystem();
    std::vector<RunRecord> runs;
    std::string problem;
    if (!ListRuns(*fileSystem, destination, runs, problem)) {
        err << problem << '\n';
        return 2;
    }
    // No recorded runs is a normal answer with status 0, unlike a listing that fails.
    if (runs.empty()) {
        out << "実行の記録がありません。\n";
        return 0;
    }
    for (const RunRecord& run : runs) {
        out << RunLine(run) << '\n';
    }
    return 0;
}

}  // namespace vandrel::cli
