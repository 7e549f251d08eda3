/*
 * Runs RunUndo on real files in a temporary tree and compares the destination before and after. A
 * test lays out what a run leaves behind, namely the changed files, the old ones in the run's
 * version folder and a journal, and then calls Undo, which picks its target from the journals. An
 * undo writes a journal and a version folder of its own, so a further undo takes back the one
 * before. That chain needs rising clock values, because the newest run with changes is the target.
 * The last test covers MoveEntryAt, which must not overwrite.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/FileSystem.h"
#include "engine/RunJournal.h"
#include "engine/RunUndo.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

// Every entry below a folder but the program's own: its kind, content and write time.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    const auto root = testing::FromUtf8(folder);
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string name =
            testing::Utf8(it->path().lexically_relative(root).generic_u8string());
        // Names are relative to the root, so this matches the top-level folder alone. Without
        // disable_recursion_pending the iterator would still step into it after the continue, and
        // an undo's new journal and versions would show up as differences.
        if (name == ".vandrel") {
            it.disable_recursion_pending();
            continue;
        }
        const std::string path = testing::Utf8(it->path());
        // Folders carry no time, because moving entries in or out changes a folder's write time
        // even when the tree is restored exactly.
        entries[name] = it->is_directory()
                            ? std::string("folder")
                            : TempTree::Read(path) + "@" + std::to_string(TempTree::Time(path));
    }
    return entries;
}

// Keeps a copy of each reported entry in report order, so that tests can check order and reasons
// after Execute has returned.
class Recorder final : public UndoListener {
  public:
    void OnEntry(const UndoEntry& entry) override { entries.push_back(entry); }
    std::vector<UndoEntry> entries;
};

class RunUndoTest : public ::testing::Test {
  protected:
    std::string Dest(const std::string& relative = "") const {
        return tree_.Path(relative.empty() ? "dst" : "dst/" + relative);
    }
    std::string Versions(const std::string& stamp, const std::string& relative) const {
        return Dest(".vandrel/versions/" + stamp + "/" + relative);
    }
    void Journal(const std::string& stamp, const std::string& body) const {
        tree_.File("dst/.vandrel/runs/" + stamp + ".log", body);
    }
    // A new RunUndo per call means the target is looked up from the journals on disk again, which
    // lets successive calls undo one another.
    UndoOutcome Undo(std::int64_t now, Recorder& recorder, bool dryRun = false) {
        RunUndo undo(*fs_, Dest());
        return undo.Execute(recorder, dryRun, now);
    }
    std::string UndoStampAt(std::int64_t now) const { return RunJournal::StampOf(now); }

    // The tree before a run, then the tree as a run that replaced a.txt, deleted b.txt, removed
    // the folder old/, created new/ with new/c.txt in it and copied top.txt leaves it, with its
    // versions and its journal.
    void MakeRunOf(const std::string& stamp) {
        // The write times all differ, so a snapshot also shows a file that came back with the
        // right text but the wrong time.
        tree_.File("dst/a.txt", "old a", 1'000'000'000);
        tree_.File("dst/b.txt", "gone b", 1'000'000'100);
        tree_.File("dst/old/x.txt", "x", 1'000'000'200);
        tree_.File("dst/keep.txt", "kept", 1'000'000'300);
        before_ = Snapshot(Dest());

        // rename does not create parent folders, so the version folder has to exist first.
        std::filesystem::create_directories(testing::FromUtf8(Versions(stamp, "")));
        // Renaming keeps content and write time, which an exact restore depends on, and it frees
        // the name for the new a.txt written next.
        std::filesystem::rename(testing::FromUtf8(Dest("a.txt")),
                                testing::FromUtf8(Versions(stamp, "a.txt")));
        tree_.File("dst/a.txt", "new a", 1'100'000'000);
        std::filesystem::rename(testing::FromUtf8(Dest("b.txt")),
                                testing::FromUtf8(Versions(stamp, "b.txt")));
        std::filesystem::rename(testing::FromUtf8(Dest("old")),
                                testing::FromUtf8(Versions(stamp, "old")));
        tree_.File("dst/new/c.txt", "c", 1'100'000'100);
        tree_.File("dst/top.txt", "top", 1'100'000'200);
        after_ = Snapshot(Dest());
        // The lines stand in the order of the actions, which matters because the undo works from
        // the last back to the first. The finished counts must match them: two copied, and one
        // each of the other four kinds.
        Journal(stamp, "vandrel-journal 1\nstarted " + stamp +
                           " 1700000000\nreplaced\ta.txt\ndeleted\tb.txt\nremoved\told\n"
                           "created\tnew\ncopied\tnew/c.txt\ncopied\ttop.txt\n"
                           "finished 1700000005 copied=2 replaced=1 deleted=1 removed=1 "
                           "created=1\n");
    }

    TempTree tree_;
    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    std::map<std::string, std::string> before_;
    std::map<std::string, std::string> after_;
};

// Later than the stamps of the runs set up in these tests, so the undo's own journal is the newest
// and becomes the target of the next undo.
constexpr std::int64_t kFirstUndo = 1'800'000'000;

TEST_F(RunUndoTest, RestoresTheTreeByteForByteAndAnUndoCanBeUndone) {
    const std::string run = "2023-11-14_221320";
    MakeRunOf(run);

    {
        // Prepare picks the target and counts the entries without moving anything; the full undo
        // below still finds the same five to move.
        RunUndo prepared(*fs_, Dest());
        ASSERT_EQ(prepared.Prepare().status, UndoOutcome::Status::Done);
        EXPECT_EQ(prepared.EntryCount(), 5u);
    }
    Recorder first;
    const UndoOutcome undone = Undo(kFirstUndo, first);
    ASSERT_EQ(undone.status, UndoOutcome::Status::Done) << undone.message;
    EXPECT_EQ(undone.failures, 0u);
    // new/c.txt goes with its folder, as one entry.
    EXPECT_EQ(undone.moved, 5u);
    EXPECT_EQ(Snapshot(Dest()), before_);
    // Nothing the run made is gone: it waits in the undo's own version folder.
    const std::string own = undone.stamp;
    EXPECT_EQ(own, UndoStampAt(kFirstUndo));
    EXPECT_EQ(TempTree::Read(Versions(own, "a.txt")), "new a");
    EXPECT_EQ(TempTree::Read(Versions(own, "new/c.txt")), "c");
    EXPECT_EQ(TempTree::Read(Versions(own, "top.txt")), "top");
    const std::string journal = TempTree::Read(Dest(".vandrel/runs/" + own + ".log"));
    // rfind with position 0 is a prefix test, and the prefix stops before the finish time. The
    // action lines are the run's in reverse and with opposite meaning: copied top.txt becomes
    // deleted, created new becomes removed, removed old becomes created, deleted b.txt becomes
    // copied, and replaced stays replaced.
    EXPECT_EQ(journal.rfind("vandrel-journal 1\nstarted " + own + " 1800000000\nundo-of " + run +
                                "\ndeleted\ttop.txt\nremoved\tnew\ncreated\told\ncopied\tb.txt\n"
                                "replaced\ta.txt\nfinished ",
                            0),
              0u)
        << journal;
    // The leading space skips the finish time. A folder that comes back counts as created, a file
    // as copied.
    EXPECT_NE(journal.find(" copied=1 replaced=1 deleted=1 removed=1 created=1\n"),
              std::string::npos)
        << journal;

    Recorder second;
    // The newest journal is now the first undo's, so undoing it brings the run's result back. The
    // 60 seconds give this undo a later stamp than the first.
    const UndoOutcome redone = Undo(kFirstUndo + 60, second);
    ASSERT_EQ(redone.status, UndoOutcome::Status::Done) << redone.message;
    EXPECT_EQ(redone.failures, 0u);
    EXPECT_EQ(Snapshot(Dest()), after_);

    Recorder third;
    const UndoOutcome again = Undo(kFirstUndo + 120, third);
    ASSERT_EQ(again.status, UndoOutcome::Status::Done) << again.message;
    EXPECT_EQ(Snapshot(Dest()), before_);
}

TEST_F(RunUndoTest, AnInterruptedRunIsTakenBackFromTheLinesItWrote) {
    const std::string run = "2024-01-02_030405";
    tree_.File("dst/kept.txt", "k", 1'000'000'000);
    tree_.File("dst/.vandrel/versions/" + run + "/gone.txt", "gone", 1'000'000'050);
    tree_.File("dst/fresh.txt", "fresh", 1'100'000'000);
    // Cut off after two actions, in the middle of nothing: no finished line.
    Journal(run, "vandrel-journal 1\nstarted " + run +
                     " 1704164645\ndeleted\tgone.txt\n"
                     "copied\tfresh.txt\n");

    Recorder recorder;
    const UndoOutcome outcome = Undo(kFirstUndo, recorder);
    ASSERT_EQ(outcome.status, UndoOutcome::Status::Done) << outcome.message;
    EXPECT_EQ(outcome.failures, 0u);
    EXPECT_EQ(TempTree::Read(Dest("gone.txt")), "gone");
    EXPECT_EQ(TempTree::Time(Dest("gone.txt")), 1'000'000'050);
    EXPECT_FALSE(TempTree::Exists(Dest("fresh.txt")));
    ASSERT_EQ(recorder.entries.size(), 2u);
    // fresh.txt was journaled last, so it comes first: a copied file is put away, then the deleted
    // one is restored from its version.
    EXPECT_EQ(recorder.entries[0].path, "fresh.txt");
    EXPECT_EQ(recorder.entries[0].move, UndoMove::PutAway);
    EXPECT_EQ(recorder.entries[1].move, UndoMove::Restored);
}

TEST_F(RunUndoTest, ATakenPlaceOrAMissingVersionIsLeftAloneAndTheRestIsDone) {
    const std::string run = "2024-01-02_030405";
    // b.txt came back by another hand after the run; a.txt's old version was removed by hand.
    tree_.File("dst/b.txt", "someone else's b", 1'200'000'000);
    tree_.File("dst/.vandrel/versions/" + run + "/b.txt", "the run's b", 1'000'000'000);
    tree_.File("dst/a.txt", "new a", 1'100'000'000);
    tree_.File("dst/.vandrel/versions/" + run + "/c.txt", "c", 1'000'000'000);
    tree_.File("dst/d.txt", "d", 1'000'000'000);
    // Taken in reverse: d.txt is a file where a folder is recorded, c.txt comes back, a.txt has no
    // version to restore, and the place of b.txt is taken. That gives three failures and one move.
    Journal(run,
            "vandrel-journal 1\nstarted " + run +
                " 1704164645\ndeleted\tb.txt\nreplaced\ta.txt\ndeleted\tc.txt\ncreated\td.txt\n");

    Recorder recorder;
    const UndoOutcome outcome = Undo(kFirstUndo, recorder);
    ASSERT_EQ(outcome.status, UndoOutcome::Status::Done);
    EXPECT_EQ(outcome.failures, 3u);
    EXPECT_EQ(outcome.moved, 1u);
    EXPECT_EQ(TempTree::Read(Dest("b.txt")), "someone else's b");
    EXPECT_EQ(TempTree::Read(Versions(run, "b.txt")), "the run's b");
    EXPECT_EQ(TempTree::Read(Dest("a.txt")), "new a");
    EXPECT_EQ(TempTree::Read(Dest("c.txt")), "c");
    // A file where the run made a folder is not taken for that folder.
    EXPECT_EQ(TempTree::Read(Dest("d.txt")), "d");
    std::map<std::string, std::string> reasons;
    for (const UndoEntry& entry : recorder.entries) {
        // An entry that went through gets an empty reason, which is what c.txt is expected to have
        // below.
        reasons[entry.path] = entry.failed ? entry.reason : "";
    }
    EXPECT_EQ(reasons["b.txt"], "元の場所に別の項目があります。");
    EXPECT_EQ(reasons["a.txt"], "以前の版が見つかりません。");
    EXPECT_EQ(reasons["c.txt"], "");
    EXPECT_EQ(reasons["d.txt"], "記録と違う種類の項目があります。");
}

TEST_F(RunUndoTest, ADryRunTellsTheMovesAndChangesNothing) {
    const std::string run = "2023-11-14_221320";
    MakeRunOf(run);
    const std::string listing = TempTree::Listing(Dest());
    Recorder recorder;
    const UndoOutcome outcome = Undo(kFirstUndo, recorder, /*dryRun=*/true);
    ASSERT_EQ(outcome.status, UndoOutcome::Status::Done);
    // A dry run counts and reports the moves it would make, the same five as the real undo of this
    // tree.
    EXPECT_EQ(outcome.moved, 5u);
    EXPECT_EQ(recorder.entries.size(), 5u);
    EXPECT_EQ(TempTree::Listing(Dest()), listing);
    EXPECT_EQ(Snapshot(Dest()), after_);
}

TEST_F(RunUndoTest, TheLastRunThatChangedSomethingIsTakenBackAndAnUnreadableOneStopsIt) {
    // The idle run is a day newer, but its finished line counts nothing, so the undo looks past it
    // to the older run that copied new.txt.
    const std::string changed = "2024-05-01_100000";
    const std::string idle = "2024-05-02_100000";
    tree_.File("dst/new.txt", "n");
    Journal(changed, "vandrel-journal 1\nstarted " + changed +
                         " 1714557600\ncopied\tnew.txt\n"
                         "finished 1714557601 copied=1 replaced=0 deleted=0 removed=0 created=0\n");
    Journal(idle, "vandrel-journal 1\nstarted " + idle +
                      " 1714644000\nfinished 1714644001 copied=0 replaced=0 deleted=0 "
                      "removed=0 created=0\n");
    {
        RunUndo undo(*fs_, Dest());
        ASSERT_EQ(undo.Prepare().status, UndoOutcome::Status::Done);
        EXPECT_EQ(undo.Target().stamp, changed);
    }
    // A newer journal the program cannot read may be the run that changed the destination.
    Journal("2024-05-03_100000", "vandrel-journal 1\nstarted 2024-05-03_100000 1\nrenamed\tx\n");
    Recorder recorder;
    const UndoOutcome refused = Undo(kFirstUndo, recorder);
    EXPECT_EQ(refused.status, UndoOutcome::Status::Refused);
    EXPECT_NE(refused.message.find("2024-05-03_100000.log の 3 行目"), std::string::npos)
        << refused.message;
    EXPECT_TRUE(TempTree::Exists(Dest("new.txt")));
    // The refusal comes before the first move, so the listener hears of nothing and new.txt stays.
    EXPECT_TRUE(recorder.entries.empty());
}

TEST_F(RunUndoTest, NothingToUndoWithoutJournalsOrActions) {
    tree_.Dir("dst");
    Recorder recorder;
    EXPECT_EQ(Undo(kFirstUndo, recorder).status, UndoOutcome::Status::NothingToUndo);
    // A journal with its two head lines and no actions counts the same as having no journal.
    Journal("2024-05-02_100000", "vandrel-journal 1\nstarted 2024-05-02_100000 1714644000\n");
    EXPECT_EQ(Undo(kFirstUndo, recorder).status, UndoOutcome::Status::NothingToUndo);
    EXPECT_FALSE(TempTree::Exists(Dest(".vandrel/versions")));
}

TEST_F(RunUndoTest, ARenameIsGivenBack) {
    const std::string run = "2024-05-01_100000";
    tree_.File("dst/later/name.txt", "moved", 1'000'000'000);
    tree_.Dir("dst/earlier");
    Journal(run, "vandrel-journal 1\nstarted " + run +
                     " 1714557600\nmoved\tearlier/name.txt\tlater/name.txt\n");
    Recorder recorder;
    const UndoOutcome outcome = Undo(kFirstUndo, recorder);
    ASSERT_EQ(outcome.status, UndoOutcome::Status::Done);
    EXPECT_EQ(outcome.failures, 0u);
    EXPECT_EQ(TempTree::Read(Dest("earlier/name.txt")), "moved");
    EXPECT_FALSE(TempTree::Exists(Dest("later/name.txt")));
    const std::string journal = TempTree::Read(Dest(".vandrel/runs/" + outcome.stamp + ".log"));
    // The undo's own line has the two paths swapped, so it records the move from the later name to
    // the earlier one.
    EXPECT_NE(journal.find("\nmoved\tlater/name.txt\tearlier/name.txt\n"), std::string::npos);
}

TEST(MoveEntryAt, NeverReplacesWhatIsThere) {
    TempTree tree;
    tree.File("from/file.txt", "mine");
    tree.File("to/file.txt", "theirs");
    tree.File("from/folder/inner.txt", "inner");
    const std::unique_ptr<FileSystem> fs = MakeNativeFileSystem();
    const FileHandle from = fs->OpenDirectory(tree.Path("from"));
    const FileHandle to = fs->OpenDirectory(tree.Path("to"));
    ASSERT_TRUE(from.IsOpen() && to.IsOpen());
    // Both names exist, so the move has to fail and leave both files as they were. A plain POSIX
    // rename would replace the target.
    EXPECT_FALSE(fs->MoveEntryAt(from, "file.txt", to, "file.txt").ok());
    EXPECT_EQ(TempTree::Read(tree.Path("to/file.txt")), "theirs");
    EXPECT_EQ(TempTree::Read(tree.Path("from/file.txt")), "mine");
    EXPECT_TRUE(fs->MoveEntryAt(from, "file.txt", to, "other.txt").ok());
    EXPECT_EQ(TempTree::Read(tree.Path("to/other.txt")), "mine");
    EXPECT_TRUE(fs->MoveEntryAt(from, "folder", to, "folder").ok());
    EXPECT_EQ(TempTree::Read(tree.Path("to/folder/inner.txt")), "inner");
    // The name is taken by a file here, so the refusal also covers a folder moved onto another
    // kind of entry.
    EXPECT_FALSE(fs->MoveEntryAt(to, "folder", to, "other.txt").ok());
    EXPECT_FALSE(fs->MoveEntryAt(from, "missing", to, "x").ok());
}

}  // namespace
}  // namespace vandrel
