/*
 * Checks that a folder or file moved in the source is renamed in the destination rather than
 * copied and deleted. A test builds a temporary source tree, mirrors it once, notes the identities
 * of some destination entries, renames things in the source with plain filesystem calls and
 * mirrors again. The second run is judged by the action lines the host recorded, by whether the
 * noted identities turn up under the new paths, and by equal listings of both sides. Other tests
 * let a hook change an entry just before its rename, put a dry run in front of the real one, undo
 * a run, or call the rename directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/PathText.h"
#include "engine/DryRunFileSystem.h"
#include "engine/ForwardingFileSystem.h"
#include "engine/Mirroring.h"
#include "engine/PlanPreview.h"
#include "engine/RunUndo.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::RecordingHost;
using testing::TempTree;

// The moment a rename is done: `before` runs first (another program changing the entry), then
// the real rename.
class RenameHookFileSystem final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Left empty, the class only forwards. It is called for every RenameAt, whichever entry that
    // concerns, so a hook that must act once has to check the disk itself.
    std::function<void()> before;
    FileError RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                       const FileHandle& toDirectory, const std::string& toName,
                       const ExpectedEntry& expected) override {
        // Calling an empty std::function throws std::bad_function_call, so an unset hook is
        // skipped.
        if (before) {
            before();
        }
        return ForwardingFileSystem::RenameAt(fromDirectory, fromName, toDirectory, toName,
                                              expected);
    }
};

// Splits at newlines and sorts, because the order of actions can follow the order in which
// directories are listed. Only text ended by a newline counts: "b\na\n" gives {a, b}, while a tail
// without a newline is dropped and empty text gives no lines. Expected lists must therefore be
// written in byte order, "Copy" before "Create" before "Delete" before "Move".
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Plays the user or another program: it works on the disk directly, not through the FileSystem of
// the run. Missing parents of the target are created first, so a target such as "a/new/deeper/y"
// works. Both calls are the throwing overloads, so a failure ends the test instead of passing
// unnoticed.
void Rename(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(testing::FromUtf8(to).parent_path());
    std::filesystem::rename(testing::FromUtf8(from), testing::FromUtf8(to));
}

// GoogleTest builds a new fixture for each test, so each one starts with its own empty tree and
// host. The protected members are there for the tests, which are derived classes.
class MoveTest : public ::testing::Test {
  protected:
    MoveTest() {
        source_ = tree_.Dir("src");
        dest_ = tree_.Dir("dst");
        // The options start from zeros here; a test that needs the report or versions sets that
        // one field by name before its run.
        host_.settings = {source_, dest_, MirrorOptions{0, 0, 0, 0}};
    }

    // Actions and messages are cleared first, so afterwards they describe this run alone; a test
    // that wants to compare two runs must copy the actions in between. Other host state, such as
    // yesNoAnswer, confirmPlan, ranges and maxPosition, stays as it was. The mirroring object is
    // new each time, so a run knows earlier ones only by what they left on disk.
    RunOutcome Run(FileSystem& fs) {
        host_.actions.clear();
        host_.messages.clear();
        testing::ReportedMirroring mirroring(fs, host_, tree_.Path("Report.txt"));
        return mirroring.StartMirroring();
    }
    RunOutcome Run() { return Run(*fs_); }

    // A folder of `count` files of distinct sizes and times, and a subfolder with one more.
    void Folder(const std::string& relative, int count) {
        // File i has i + 1 bytes and a time i seconds after the base: a count of 3 gives f0 with 1
        // byte, f1 with 2 and f2 with 3. Two folders made here have the same files up to the
        // smaller count, so tests that must tell folders apart use different counts.
        for (int i = 0; i < count; ++i) {
            tree_.File(relative + "/f" + std::to_string(i),
                       std::string(static_cast<std::size_t>(i) + 1, 'x'), 1'600'000'000 + i);
        }
        tree_.File(relative + "/sub/inner", "inner", 1'600'000'500);
    }
    // The log line expected for a move. Both paths lie in the destination, since that is where the
    // rename is done. It has no line end, so callers comparing the raw text add "\n", which also
    // keeps a search from matching a longer name.
    std::string Move(const std::string& from, const std::string& to) const {
        return "Move : " + D(from) + " -> " + D(to);
    }
    std::string S(const std::string& relative) const { return tree_.Path("src/" + relative); }
    std::string D(const std::string& relative) const { return tree_.Path("dst/" + relative); }
    // Asked of the native file system even when the run used a wrapper around it. An identity seen
    // before the run and again under the new path shows a rename, since a copy made while the old
    // file still exists is another file.
    std::string Id(const std::string& path) const { return fs_->EntryIdentity(path); }

    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
    std::string source_;
    std::string dest_;
    RecordingHost host_;
};

// The plain case: a whole folder renamed in place gives a single action, however many entries it
// holds.
TEST_F(MoveTest, ARenamedFolderIsMovedNotCopiedAndTripsNoGuard) {
    Folder("src/2025", 20);
    ASSERT_EQ(Run().errorCount, 0u);
    // The identities must be taken before the second run, while the entries still have their old
    // paths.
    const std::string file = Id(D("2025/f3"));
    const std::string inner = Id(D("2025/sub/inner"));
    // Two empty identities would compare equal and the checks below would prove nothing.
    ASSERT_FALSE(file.empty());
    Rename(S("2025"), S("2025_old"));
    // Deleting the old copy would be 22 of 22 entries: the guard would ask, and be refused.
    host_.yesNoAnswer = MessageResult::No;
    host_.settings.options.reportMode = 1;

    const RunOutcome outcome = Run();

    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(outcome.errorCount, 0u);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(host_.messages.empty()) << host_.messages.front().first;
    EXPECT_EQ(host_.actions, Move("2025", "2025_old") + "\n");
    EXPECT_EQ(Id(D("2025_old/f3")), file) << "the same file, not a copy";
    EXPECT_EQ(Id(D("2025_old/sub/inner")), inner);
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
    // The summary counts one move and nothing else.
    EXPECT_EQ(outcome.summary.counts.moves, 1u);
    EXPECT_EQ(outcome.summary.counts.copies + outcome.summary.counts.deletions +
                  outcome.summary.counts.createdFolders,
              0u);
    // Lines end in "\r\n" in the report but in "\n" in the host's actions.
    EXPECT_NE(TempTree::Read(tree_.Path("Report.txt")).find(Move("2025", "2025_old") + "\r\n"),
              std::string::npos);
    // A further run has nothing left to do, so the moved tree also counts as up to date with the
    // source.
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "");
}

// Moves kept in the plan's temporary file, one action a batch, come back as planned.
TEST_F(MoveTest, MovesOfASpooledPlanAreDoneAsPlanned) {
    Folder("src/2025", 3);
    Folder("src/a/p", 4);
    Folder("src/b/q", 5);
    tree_.File("src/a/x.bin", "a file", 1'600'000'001);
    tree_.File("src/b/keep", "k", 1'600'000'002);
    ASSERT_EQ(Run().errorCount, 0u);
    // Moves go both from a to b and from b to a, so the plan holds them in both directions
    // whichever folder is met first.
    Rename(S("2025"), S("2025_old"));
    Rename(S("a/x.bin"), S("b/x.bin"));
    Rename(S("a/p"), S("b/p"));
    Rename(S("b/q"), S("a/q2"));
    // Files added inside the moved folders give copies whose target folders exist only once the
    // move is done, so the planned order has to survive the temporary file.
    tree_.File("src/2025_old/sub/added", "added", 1'700'000'000);
    tree_.File("src/a/q2/sub/added", "added", 1'700'000'000);

    // Built by hand instead of through Run, because the limits have to be set on the object before
    // it starts.
    testing::ReportedMirroring mirroring(*fs_, host_, tree_.Path("Report.txt"));
    mirroring.SetPlanLimits(0, 1);
    // Run did this for the first mirroring; without it here, the copies of that run would still be
    // in the list.
    host_.actions.clear();
    EXPECT_EQ(mirroring.StartMirroring().errorCount, 0u);

    EXPECT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{"Copy : " + S("2025_old/sub/added"),
                                        "Copy : " + S("a/q2/sub/added"), Move("2025", "2025_old"),
                                        Move("a/p", "b/p"), Move("a/x.bin", "b/x.bin"),
                                        Move("b/q", "a/q2")}));
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
}

// A file moved to another folder keeps its name, which tells it from another file of the same
// size written in the same clock tick; a file renamed in its folder has no such sign, and is
// copied and deleted as before.
TEST_F(MoveTest, AFileMovedToAnotherFolderIsMovedOneRenamedInItsFolderCopied) {
    tree_.File("src/a/x.bin", "moved between folders", 1'600'000'001);
    // Files that stay put keep both folders present and partly unchanged on each side, so the
    // moves are of single files and not of their folders.
    tree_.File("src/a/stays", "1", 1'600'000'002);
    tree_.File("src/b/stays", "22", 1'600'000'003);
    tree_.File("src/b/y.bin", "moved the other way", 1'600'000'005);
    tree_.File("src/c/old name.txt", "renamed in its folder", 1'600'000'004);
    ASSERT_EQ(Run().errorCount, 0u);
    const std::string moved = Id(D("a/x.bin"));
    const std::string back = Id(D("b/y.bin"));
    // One file goes each way between a and b, so the result must not depend on which folder is
    // listed first.
    Rename(S("a/x.bin"), S("b/x.bin"));
    Rename(S("b/y.bin"), S("a/y.bin"));
    Rename(S("c/old name.txt"), S("c/new name.txt"));

    EXPECT_EQ(Run().errorCount, 0u);

    // The rename inside c shows up as a copy and a deletion, the other two as moves, and nothing
    // else is done.
    EXPECT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{"Copy : " + S("c/new name.txt"),
                                        "Delete : " + D("c/old name.txt"),
                                        Move("a/x.bin", "b/x.bin"), Move("b/y.bin", "a/y.bin")}));
    EXPECT_EQ(Id(D("b/x.bin")), moved);
    EXPECT_EQ(Id(D("a/y.bin")), back);
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
}

TEST_F(MoveTest, ARenamedFolderWhoseInsideChangedIsMirroredInside) {
    // Most of the folder stays the same, with f2 as a witness; the changes below are confined to
    // sub, so the folder should still be recognised under its new name.
    Folder("src/2025", 5);
    tree_.File("src/2025/sub/changed", "old text", 1'600'000'600);
    tree_.File("src/2025/sub/deleted", "gone soon", 1'600'000'700);
    ASSERT_EQ(Run().errorCount, 0u);
    const std::string kept = Id(D("2025/f2"));
    Rename(S("2025"), S("2025_old"));
    // Both signs of a change are given: 9 bytes instead of 8, and a later time.
    tree_.File("src/2025_old/sub/changed", "new text!", 1'700'000'000);
    tree_.File("src/2025_old/sub/added", "added", 1'700'000'001);
    std::filesystem::remove(testing::FromUtf8(S("2025_old/sub/deleted")));

    EXPECT_EQ(Run().errorCount, 0u);

    const std::vector<std::string> lines = SortedLines(host_.actions);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Copy : " + S("2025_old/sub/added"), "Copy : " + S("2025_old/sub/changed"),
                         "Delete : " + D("2025_old/sub/deleted"), Move("2025", "2025_old")}));
    // rfind with position 0 can match only at the start, so this is a "starts with" check. The
    // move has to come first because the other actions name paths inside 2025_old, which does not
    // exist in the destination until then.
    EXPECT_EQ(host_.actions.rfind(Move("2025", "2025_old"), 0), 0u) << "the move comes first";
    EXPECT_EQ(Id(D("2025_old/f2")), kept);
    EXPECT_EQ(TempTree::Read(D("2025_old/sub/changed")), "new text!");
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
}

// Folders moved into another parent: a/x to b/x and b/y to a/z. Whichever of a and b the run
// meets first, one move has its deletion planned before its creation and the other after.
class CrossFolderMoveTest : public MoveTest {
  protected:
    // Returns void because the ASSERT macros leave the function with a plain return. It also
    // refreshes the stored identities, so a test that rebuilds its tree can call it again.
    void MakeAndMirror() {
        // The folders hold 12 and 13 files. Their first twelve are equal in name, size and time,
        // as is sub/inner; only f12 in y sets them apart, so each can be matched to its own old
        // copy.
        Folder("src/a/x", 12);
        Folder("src/b/y", 13);
        tree_.File("src/a/keep", "a", 1'600'000'100);
        tree_.File("src/b/keep", "b", 1'600'000'101);
        ASSERT_EQ(Run().errorCount, 0u);
        xFile_ = Id(D("a/x/f3"));
        yInner_ = Id(D("b/y/sub/inner"));
        ASSERT_FALSE(xFile_.empty());
    }
    // The arguments are the new places of a/x and b/y, relative to the source. By default x keeps
    // its name and y becomes z, so both a kept and a changed folder name are covered.
    void MoveInSource(const std::string& x = "b/x", const std::string& y = "a/z") {
        Rename(S("a/x"), S(x));
        Rename(S("b/y"), S(y));
    }
    std::string xFile_;
    std::string yInner_;
};

TEST_F(CrossFolderMoveTest, AFolderMovedIntoAnotherParentIsMovedAndTripsNoGuard) {
    MakeAndMirror();
    MoveInSource();
    // Deleting both old copies would be 28 of 32 entries: the guard would ask, and be refused.
    host_.yesNoAnswer = MessageResult::No;
    host_.settings.options.reportMode = 1;
    std::vector<std::uint64_t> previewed;
    std::vector<std::string> listed;
    // The lambda holds references to two locals of this test while host_ outlives them, hence the
    // reset after the run. That also keeps the last run of the test from writing over what was
    // noted here.
    host_.confirmPlan = [&previewed, &listed](const PlanPreview& preview) {
        previewed = {preview.Moves(),        preview.Deletions(),       preview.NewCopies(),
                     preview.Replacements(), preview.FolderCreations(), preview.Bytes()};
        for (const PreviewEntry& entry : preview.List(100, nullptr)) {
            // The path of a move in the preview is its target relative to the destination: a/x to
            // b/x is listed as "move b/x".
            listed.push_back((entry.kind == ActionKind::Move ? "move " : "other ") + entry.path);
        }
        std::sort(listed.begin(), listed.end());
        return true;
    };
    // Run does not reset these, and the first mirroring has already filled them.
    host_.ranges.clear();
    host_.maxPosition = 0;

    const RunOutcome outcome = Run();
    host_.confirmPlan = nullptr;

    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.refused);
    EXPECT_EQ(outcome.errorCount, 0u);
    EXPECT_TRUE(host_.messages.empty()) << host_.messages.front().first;
    EXPECT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{Move("a/x", "b/x"), Move("b/y", "a/z")}));
    EXPECT_EQ(Id(D("b/x/f3")), xFile_) << "the same file, not a copy";
    EXPECT_EQ(Id(D("a/z/sub/inner")), yInner_);
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
    EXPECT_EQ(outcome.summary.counts.moves, 2u);
    EXPECT_EQ(outcome.summary.counts.copies + outcome.summary.counts.deletions +
                  outcome.summary.counts.createdFolders,
              0u);
    // Whichever side the plan met first, it counts two moves and nothing else, and the bar's
    // total is the run's work: one step a move.
    EXPECT_EQ(previewed, (std::vector<std::uint64_t>{2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(listed, (std::vector<std::string>{std::string("move a") + kPathSeparator + "z",
                                                std::string("move b") + kPathSeparator + "x"}));
    ASSERT_FALSE(host_.ranges.empty());
    // Two moves give a first range of 3, one more than the number of moves; a total that counted
    // the files inside would be far larger. The bar must also end exactly at the last range it was
    // given.
    EXPECT_EQ(host_.ranges.front(), 3);
    EXPECT_EQ(host_.maxPosition, host_.ranges.back());
    const std::string report = TempTree::Read(tree_.Path("Report.txt"));
    EXPECT_NE(report.find(Move("a/x", "b/x") + "\r\n"), std::string::npos);
    EXPECT_NE(report.find(Move("b/y", "a/z") + "\r\n"), std::string::npos);
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "");
}

TEST_F(CrossFolderMoveTest, AMovedFolderWhoseInsideChangedIsMirroredInside) {
    MakeAndMirror();
    // Here y keeps its name in the new parent, unlike the default target a/z.
    MoveInSource("b/x", "a/y");
    // One folder gets a changed and an added file, the other loses a file and gains a new
    // subfolder, so all four kinds of inner action follow a move.
    tree_.File("src/b/x/sub/inner", "changed inside", 1'700'000'000);
    tree_.File("src/b/x/sub/added", "added", 1'700'000'001);
    std::filesystem::remove(testing::FromUtf8(S("a/y/sub/inner")));
    tree_.File("src/a/y/sub/deeper/new", "new", 1'700'000'002);

    EXPECT_EQ(Run().errorCount, 0u);

    EXPECT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{
                  "Copy : " + S("a/y/sub/deeper/new"), "Copy : " + S("b/x/sub/added"),
                  "Copy : " + S("b/x/sub/inner"), "Create Directory : " + D("a/y/sub/deeper"),
                  "Delete : " + D("a/y/sub/inner"), Move("a/x", "b/x"), Move("b/y", "a/y")}));
    EXPECT_EQ(Id(D("b/x/f3")), xFile_);
    EXPECT_EQ(TempTree::Read(D("b/x/sub/inner")), "changed inside");
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
    // The actions inside the moved folders must leave nothing for a second run to correct.
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "");
}

// Into a folder the run creates, and that folder's own new folder: a/x to b/new/x, b/y to
// a/new/deeper/y.
TEST_F(CrossFolderMoveTest, AFolderMovedIntoANewFolderIsMovedThere) {
    MakeAndMirror();
    MoveInSource("b/new/x", "a/new/deeper/y");
    tree_.File("src/a/new/deeper/beside", "a new file beside it", 1'700'000'000);

    EXPECT_EQ(Run().errorCount, 0u);

    // Folders are created only for the new parents. x and y themselves have no "Create Directory"
    // line, since the rename brings them along.
    EXPECT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{
                  "Copy : " + S("a/new/deeper/beside"), "Create Directory : " + D("a/new"),
                  "Create Directory : " + D("a/new/deeper"), "Create Directory : " + D("b/new"),
                  Move("a/x", "b/new/x"), Move("b/y", "a/new/deeper/y")}));
    EXPECT_EQ(Id(D("b/new/x/f3")), xFile_);
    EXPECT_EQ(Id(D("a/new/deeper/y/sub/inner")), yInner_);
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
}

// Another program writes into the old folder just before its move: it is not the folder the
// plan compared, so it is kept with the run's versions (or deleted without them) and the new
// one copied.
TEST_F(CrossFolderMoveTest, AFolderChangedJustBeforeItsMoveIsCopiedAndKeptAsAVersion) {
    for (const int versions : {1, 0}) {
        SCOPED_TRACE(versions);
        // Both sides are emptied between the passes: the first leaves its versions folder in the
        // destination, which would spoil the check for versions 0, and the source has its folders
        // already moved.
        std::filesystem::remove_all(testing::FromUtf8(dest_));
        std::filesystem::remove_all(testing::FromUtf8(source_));
        tree_.Dir("dst");
        tree_.Dir("src");
        // Set before the first mirroring, so both runs of a pass use the same option.
        host_.settings.options.versions = versions;
        MakeAndMirror();
        MoveInSource();
        RenameHookFileSystem hooked(*fs_);
        // The hook runs before each rename, so it checks first. Once a folder has left its old
        // place, writing into it would create it anew; once the intruder is there, the change is
        // already made.
        hooked.before = [this] {
            for (const char* folder : {"a/x", "b/y"}) {
                if (TempTree::Exists(D(folder)) && !TempTree::Exists(D(folder) + "/intruder")) {
                    tree_.File("dst/" + std::string(folder) + "/intruder", "written meanwhile");
                }
            }
        };

        EXPECT_EQ(Run(hooked).errorCount, 0u);

        EXPECT_EQ(host_.actions.find("Move : "), std::string::npos) << host_.actions;
        const std::vector<std::string> lines = SortedLines(host_.actions);
        // Only some lines are looked for, enough to show each folder deleted at the old place and
        // created and filled at the new one; the full list would name every file.
        for (const std::string& line :
             {"Delete Directory : " + D("a/x"), "Delete Directory : " + D("b/y"),
              "Create Directory : " + D("b/x"), "Create Directory : " + D("a/z"),
              "Copy : " + S("b/x/f3"), "Copy : " + S("a/z/sub/inner")}) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                                << host_.actions;
        }
        EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
        // With versions the old file still exists, so the new one must have another identity.
        // Without them it is deleted, and the file system may give its identity to a new file, so
        // nothing can be concluded.
        if (versions == 1) {
            EXPECT_NE(Id(D("b/x/f3")), xFile_) << "a copy, the old one kept";
        }
        const std::string kept = TempTree::Exists(D(".vandrel/versions"))
                                     ? TempTree::Listing(D(".vandrel/versions"))
                                     : std::string();
        // Compares two truths: with versions 1 the intruder must be found among the kept files,
        // with 0 it must not be.
        EXPECT_EQ(kept.find("a/x/intruder") != std::string::npos, versions == 1) << kept;
        EXPECT_EQ(kept.find("b/y/intruder") != std::string::npos, versions == 1) << kept;
    }
}

TEST_F(CrossFolderMoveTest, ADryRunPrintsTheMovesAndTheRunDoesWhatItSaid) {
    MakeAndMirror();
    MoveInSource("b/x", "a/new/y");
    // Added files inside both moved folders make the dry run plan copies under paths that the
    // destination does not have yet, as no move is really done.
    tree_.File("src/b/x/sub/added", "added", 1'700'000'001);
    tree_.File("src/a/new/y/sub/added", "added", 1'700'000'002);
    const std::string before = TempTree::Listing(dest_);

    // A copy is kept because the next Run clears the host's actions.
    std::string dryLines;
    {
        DryRunFileSystem dry(*fs_);
        EXPECT_EQ(Run(dry).errorCount, 0u);
        dryLines = host_.actions;
    }

    EXPECT_EQ(TempTree::Listing(dest_), before);
    EXPECT_EQ(SortedLines(dryLines),
              (std::vector<std::string>{
                  "Copy : " + S("a/new/y/sub/added"), "Copy : " + S("b/x/sub/added"),
                  "Create Directory : " + D("a/new"), Move("a/x", "b/x"), Move("b/y", "a/new/y")}));
    EXPECT_EQ(Run().errorCount, 0u);
    // The dry run is held to more than its own list: the real run on the same tree must report the
    // same actions.
    EXPECT_EQ(SortedLines(host_.actions), SortedLines(dryLines));
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
}

// r renamed r2 in its place, and r/sub/c moved to the top as NAME: the move of c is the creation
// of NAME, which comes before or after r2's move as the source lists them. Before, r2 has not its
// name yet and c cannot be reached: NAME is created and copied, and c deleted where it stands.
TEST_F(CrossFolderMoveTest, AMoveOutOfAFolderRenamedInTheSameRunEndsAsTheSource) {
    // The outcome depends on listing order, which differs between file systems, so each pass first
    // finds a name on the side it needs.
    for (const bool listedBefore : {true, false}) {
        SCOPED_TRACE(listedBefore);
        std::filesystem::remove_all(testing::FromUtf8(dest_));
        std::filesystem::remove_all(testing::FromUtf8(source_));
        tree_.Dir("dst");
        Folder("src/r/sub/c", 6);
        tree_.File("src/r/file", "r", 1'600'000'100);
        tree_.File("src/r/sub/keep", "keep", 1'600'000'101);
        ASSERT_EQ(Run().errorCount, 0u);
        Rename(S("r"), S("r2"));
        // A name the listing puts before (or after) r2.
        std::string name;
        // Tries a0, z1, a2, z3 and so on until one fits, at most 64 names.
        for (int n = 0; n < 64 && name.empty(); ++n) {
            // Either side of r2 in a listing sorted by name, too (NTFS, Wine).
            const std::string probe = (n % 2 == 0 ? "a" : "z") + std::to_string(n);
            // Nothing but the file system can tell where a name will be listed, so a folder of
            // that name is made, looked up and removed again.
            tree_.Dir("src/" + probe);
            bool seenR2 = false;
            bool first = false;
            for (const auto& entry :
                 std::filesystem::directory_iterator(testing::FromUtf8(source_))) {
                const std::string at = entry.path().filename().string();
                seenR2 = seenR2 || at == "r2";
                // True only if the probe turns up while r2 has not been seen: a listing of a0, r2
                // gives true, one of r2, a0 gives false. Once true it stays true.
                first = first || (at == probe && !seenR2);
            }
            // Removed whether it fits or not: c is to take this name, and unused probes would be
            // mirrored as extra folders.
            std::filesystem::remove(testing::FromUtf8(S(probe)));
            if (first == listedBefore) {
                name = probe;
            }
        }
        ASSERT_FALSE(name.empty()) << "the listing puts every name on one side of r2";
        // The moved folder takes the probed name, so the test counts on the listing placing an
        // entry by its name.
        Rename(S("r2/sub/c"), S(name));

        EXPECT_EQ(Run().errorCount, 0u);

        EXPECT_NE(host_.actions.find(Move("r", "r2") + "\n"), std::string::npos) << host_.actions;
        // The old path in this line starts with r2 and not r, since by then the outer folder has
        // been renamed in the destination.
        const bool moved = host_.actions.find(Move("r2/sub/c", name)) != std::string::npos;
        const bool copied =
            host_.actions.find("Delete Directory : " + D("r2/sub/c") + "\n") != std::string::npos &&
            host_.actions.find("Create Directory : " + D(name) + "\n") != std::string::npos &&
            host_.actions.find("Copy : " + S(name + "/f3") + "\n") != std::string::npos;
        // Exactly one of the two ways must be seen in each pass: the move when NAME is listed
        // after r2, otherwise creation, copies and deletion. The trees must match in both.
        EXPECT_EQ(moved, !listedBefore) << host_.actions;
        EXPECT_EQ(copied, listedBefore) << host_.actions;
        EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
        EXPECT_EQ(Run().errorCount, 0u);
        EXPECT_EQ(host_.actions, "");
    }
}

// The name of the two that the source folder lists first.
std::string ListedFirst(const std::string& folder, const std::string& a, const std::string& b) {
    // The order of directory_iterator is unspecified, so it has to be read from the disk instead
    // of assumed from the names.
    for (const auto& entry : std::filesystem::directory_iterator(testing::FromUtf8(folder))) {
        const std::string name = entry.path().filename().string();
        if (name == a || name == b) {
            return name;
        }
    }
    // Reached only if neither name is in the folder. The caller creates both before asking.
    return std::string();
}

// m moved into n/sub, and n moved to the top out of a folder the listing puts after it: n's
// tree, planned as new, holds the move of m, so n is not moved and planned again (which would
// leave m where it was), but copied, and m moved into the copy.
TEST_F(MoveTest, ANewFolderWhoseTreeHoldsAMoveIsNotTakenForAFolderDeletedLater) {
    // Sizes 10 to 12 with their own times, so m resembles none of the files that Folder makes for
    // n.
    for (int i = 0; i < 3; ++i) {
        tree_.File("src/m/g" + std::to_string(i), std::string(10 + i, 'g'), 1'600'000'200 + i);
    }
    std::string later;
    // Looks for a name that is listed after n. Candidates lie on both sides of n in the alphabet,
    // so a sorted listing offers one, and an unsorted one has six chances.
    for (const char* name : {"p", "q", "x", "z", "a", "k"}) {
        tree_.Dir(std::string("src/") + name);
        tree_.Dir("src/n");
        const bool after = ListedFirst(source_, "n", name) == "n";
        // Both trial folders go again, so the real ones can be built from nothing.
        std::filesystem::remove(testing::FromUtf8(S(name)));
        std::filesystem::remove(testing::FromUtf8(S("n")));
        if (after) {
            later = name;
            break;
        }
    }
    ASSERT_FALSE(later.empty());
    Folder("src/" + later + "/n", 4);
    tree_.File("src/" + later + "/keep", "k", 1'600'000'300);
    ASSERT_EQ(Run().errorCount, 0u);
    Rename(S(later + "/n"), S("n"));
    // The order matters: n must be at the top before m can go into its sub folder.
    Rename(S("m"), S("n/sub/m"));
    // The old copy of n is really deleted in this case, so if the guard asks, the run may go on.
    host_.yesNoAnswer = MessageResult::Yes;

    EXPECT_EQ(Run().errorCount, 0u);

    EXPECT_NE(host_.actions.find(Move("m", "n/sub/m") + "\n"), std::string::npos) << host_.actions;
    EXPECT_NE(host_.actions.find("Delete Directory : " + D(later + "/n") + "\n"), std::string::npos)
        << host_.actions;
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "");
}

// Keeps copies of the entries, so they can be examined after Execute has returned.
class UndoRecorder final : public UndoListener {
  public:
    void OnEntry(const UndoEntry& entry) override { entries.push_back(entry); }
    std::vector<UndoEntry> entries;
};

// The undo gives both folders their old places by renames, what the run copied into them put
// away first.
TEST_F(CrossFolderMoveTest, AnUndoMovesTheFoldersBack) {
    MakeAndMirror();
    // The state the undo must restore, taken after the first mirroring and before the source
    // changes.
    const std::string before = TempTree::Listing(dest_);
    MoveInSource("b/new/x", "a/y");
    tree_.File("src/a/y/sub/added", "added", 1'700'000'001);
    ASSERT_EQ(Run().errorCount, 0u);
    // An ASSERT, because the checks on the undo mean something only if the run did exactly these
    // two moves, one copy and one creation.
    ASSERT_EQ(SortedLines(host_.actions),
              (std::vector<std::string>{"Copy : " + S("a/y/sub/added"),
                                        "Create Directory : " + D("b/new"), Move("a/x", "b/new/x"),
                                        Move("b/y", "a/y")}));

    UndoRecorder recorder;
    RunUndo undo(*fs_, dest_);
    const UndoOutcome outcome = undo.Execute(recorder, false, 1'900'000'000);

    ASSERT_EQ(outcome.status, UndoOutcome::Status::Done) << outcome.message;
    EXPECT_EQ(outcome.failures, 0u);
    std::vector<std::string> movedBack;
    for (const UndoEntry& entry : recorder.entries) {
        if (entry.move == UndoMove::MovedBack) {
            // path is the place an entry has been given back, fromPath the one the run had moved
            // it to, both relative to the destination.
            movedBack.push_back(entry.path + " <- " + entry.fromPath);
        }
    }
    std::sort(movedBack.begin(), movedBack.end());
    EXPECT_EQ(movedBack, (std::vector<std::string>{"a/x <- b/new/x", "b/y <- a/y"}));
    // Equal listings also show that the folder b/new, which the run created, is gone again.
    EXPECT_EQ(TempTree::Listing(dest_), before);
    EXPECT_EQ(Id(D("a/x/f3")), xFile_) << "moved back, not copied";
    EXPECT_EQ(Id(D("b/y/sub/inner")), yInner_);
}

// The rename itself: never over an entry that exists, never of an entry that is not the one
// planned, and nothing changed when it is refused.
TEST_F(MoveTest, TheRenameRefusesAnExistingTargetAndAChangedEntry) {
    const std::string from = tree_.File("dst/a/x.bin", "content", 1'600'000'001);
    tree_.File("dst/b/taken.bin", "other", 1'600'000'002);
    const FileHandle a = fs_->OpenDirectory(D("a"));
    const FileHandle b = fs_->OpenDirectory(D("b"));
    ASSERT_TRUE(a.IsOpen() && b.IsOpen());
    // Describes x.bin as it is on disk: "content" has 7 bytes, and the time is the one it was
    // written with.
    ExpectedEntry file;
    file.size = 7;
    file.lastWrite = FileTime{1'600'000'001, 0, true};
    struct Case {
        const char* what;
        std::string to;
        ExpectedEntry expected;
        bool renamed;
    };
    // Each variant differs from the true entry in one respect only, so a refusal can be traced to
    // that one check.
    ExpectedEntry otherSize = file;
    otherSize.size = 8;
    ExpectedEntry otherTime = file;
    otherTime.lastWrite.seconds += 2;
    ExpectedEntry folder = file;
    folder.directory = true;
    // The case that succeeds must stay last: it takes x.bin out of a, while the refused ones leave
    // it there for the next case.
    const std::vector<Case> cases = {
        {"an existing target", "taken.bin", file, false},
        {"another size", "new.bin", otherSize, false},
        {"another time", "new.bin", otherTime, false},
        {"another kind", "new.bin", folder, false},
        {"the planned file", "new.bin", file, true},
    };
    for (const Case& c : cases) {
        const FileError error = fs_->RenameAt(a, "x.bin", b, c.to, c.expected);
        EXPECT_EQ(error.ok(), c.renamed) << c.what;
        // A refused rename leaves the source file in place, a successful one removes it from
        // there.
        EXPECT_EQ(TempTree::Exists(from), !c.renamed) << c.what;
    }
    EXPECT_EQ(TempTree::Read(D("b/taken.bin")), "other");
    EXPECT_EQ(TempTree::Read(D("b/new.bin")), "content");
}

// A folder holding folders alone shows only their names: its folders' times decide, which the
// mirror gave the copies and which change when an entry inside is added or removed.
TEST_F(MoveTest, AFolderOfFoldersIsMovedOnlyWhileItsFoldersKeepTheirTimes) {
    // The insides of 2024 and 2025 are alike in names, sizes and times of files, so those alone
    // could not tell which folder was renamed.
    tree_.File("src/2025/m1/a", "a", 1'600'000'001);
    tree_.File("src/2025/m2/b", "bb", 1'600'000'002);
    tree_.File("src/2024/m1/a", "a", 1'600'000'001);
    tree_.File("src/2024/m2/b", "bb", 1'600'000'002);
    ASSERT_EQ(Run().errorCount, 0u);
    Rename(S("2025"), S("2025_old"));
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, Move("2025", "2025_old") + "\n");

    // Its folders as they were, one of them holding a file more: not the same folder.
    Rename(S("2024"), S("2024_old"));
    // Adding an entry changes the time of m1, while renaming 2024 leaves the times of the folders
    // inside it alone.
    tree_.File("src/2024_old/m1/new", "new", 1'700'000'000);
    // The old folder is now deleted instead of moved, so a question from the guard must be
    // answered with yes.
    host_.yesNoAnswer = MessageResult::Yes;
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions.find("Move : "), std::string::npos) << host_.actions;
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
}

// Entries of equal size and time that only a name could tell apart: copied and deleted as
// without moves; the name decides where it can.
struct AlikeCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> dest;    // files and folders ('/' at the end) before the run
    std::vector<std::string> source;  // likewise
    // A null pointer means that no move is expected, and then the target is not read. Otherwise
    // both are relative to the destination.
    const char* from;                 // the expected move, if any
    const char* to;
};

class AlikeCandidates : public ::testing::TestWithParam<AlikeCase> {};

TEST_P(AlikeCandidates, AreMovedOnlyWhenTheNameDecides) {
    const AlikeCase& param = GetParam();
    TempTree tree;
    const std::string source = tree.Dir("src");
    const std::string dest = tree.Dir("dst");
    // Fills one side from a list. An entry must not be empty, since its last character is read to
    // tell a folder from a file.
    auto make = [&tree](const std::string& side, const std::vector<std::string>& entries) {
        for (const std::string& entry : entries) {
            // All folders get the same two files and all single files the same text and time, so
            // nothing but the name sets one candidate apart from another.
            if (entry.back() == '/') {
                // Folders of the same entries.
                tree.File(side + entry + "one", "same", 1'600'000'000);
                tree.File(side + entry + "two", "also", 1'600'000'001);
            } else {
                tree.File(side + entry, "same", 1'600'000'000);
            }
        }
    };
    // The destination is written by hand and not by an earlier run, so it can hold several alike
    // entries the source does not have.
    make("dst/", param.dest);
    make("src/", param.source);
    RecordingHost host;
    host.settings = {source, dest, MirrorOptions{0, 0, 0, 0}};
    const auto fs = MakeNativeFileSystem();
    testing::ReportedMirroring mirroring(*fs, host, tree.Path("Report.txt"));
    EXPECT_EQ(mirroring.StartMirroring().errorCount, 0u);

    // Only the moves are compared. As the candidates are alike, the listings would match whichever
    // one was moved, so this text is what shows a wrong choice.
    std::string moves;
    for (const std::string& line : SortedLines(host.actions)) {
        if (line.rfind("Move : ", 0) == 0) {
            moves += line + "\n";
        }
    }
    const std::string expected =
        param.from == nullptr ? std::string()
                              : "Move : " + tree.Path(std::string("dst/") + param.from) + " -> " +
                                    tree.Path(std::string("dst/") + param.to) + "\n";
    EXPECT_EQ(moves, expected) << host.actions;
    EXPECT_EQ(TempTree::Listing(dest), TempTree::Listing(source));
}

// In "TheNameDecides" p/x.bin and p/y.bin both fit the new q/x.bin by size and time, and the name
// picks the first. In "TheSameNameInTwoOldFolders" p/x.bin and q/x.bin both fit r/x.bin by name
// too, so neither is moved. The k files exist on both sides and keep their folders from being
// candidates themselves.
INSTANTIATE_TEST_SUITE_P(
    Moves, AlikeCandidates,
    ::testing::Values(
        AlikeCase{
            "TwoOldFilesOneNewInOneFolder", {"p/a.bin", "p/b.bin"}, {"p/c.bin"}, nullptr, nullptr},
        AlikeCase{"TwoOldFoldersOneNew", {"p/a/", "p/b/"}, {"p/c/"}, nullptr, nullptr},
        AlikeCase{"OneOldFolderTwoNew", {"p/a/"}, {"p/b/", "p/c/"}, nullptr, nullptr},
        AlikeCase{"TheSameNameInTwoOldFolders",
                  {"p/x.bin", "p/k", "q/x.bin", "q/k", "r/k"},
                  {"p/k", "q/k", "r/k", "r/x.bin"},
                  nullptr,
                  nullptr},
        // Folders in other parents. Deleted at the top, so met before the new ones; created
        // at the top, so met before the deleted ones in p.
        AlikeCase{
            "TwoOldFoldersElsewhereOneNew", {"a/", "b/", "r/k"}, {"r/k", "r/c/"}, nullptr, nullptr},
        AlikeCase{"TheNameDecidesAmongOldFoldersElsewhere",
                  {"a/", "b/", "r/k"},
                  {"r/k", "r/a/"},
                  "a",
                  "r/a"},
        AlikeCase{"OneOldFolderElsewhereTwoNew",
                  {"a/", "r/k"},
                  {"r/k", "r/b/", "r/c/"},
                  nullptr,
                  nullptr},
        AlikeCase{"TwoOldFoldersOneNewMetFirst",
                  {"p/a/", "p/b/", "p/k"},
                  {"p/k", "c/"},
                  nullptr,
                  nullptr},
        AlikeCase{"TheNameDecidesAmongOldFoldersMetLater",
                  {"p/a/", "p/b/", "p/k"},
                  {"p/k", "a/"},
                  "p/a",
                  "a"},
        AlikeCase{"TheNameDecides",
                  {"p/x.bin", "p/y.bin", "p/k", "q/k"},
                  {"p/k", "q/k", "q/x.bin"},
                  "p/x.bin",
                  "q/x.bin"}),
    [](const ::testing::TestParamInfo<AlikeCase>& param) { return param.param.name; });

TEST_F(MoveTest, AnEntryChangedJustBeforeItsMoveIsCopiedAndDeletedInstead) {
    // Moved both ways, so that one move comes before and one after its deletion's place.
    tree_.File("src/a/x.bin", "a file", 1'600'000'001);
    tree_.File("src/b/y.bin", "b file", 1'600'000'002);
    Folder("src/2025", 4);
    ASSERT_EQ(Run().errorCount, 0u);
    Rename(S("a/x.bin"), S("b/x.bin"));
    Rename(S("b/y.bin"), S("a/y.bin"));
    Rename(S("2025"), S("2025_old"));
    RenameHookFileSystem hooked(*fs_);
    // Renames here go straight to the disk, so the hook does not call itself.
    hooked.before = [this] {
        // The files written again by another program; the folder replaced by another one.
        for (const char* file : {"a/x.bin", "b/y.bin"}) {
            if (TempTree::Exists(D(file))) {
                // Only the time changes, not the text, and that must be enough for the move to be
                // refused.
                TempTree::SetTime(D(file), 1'700'000'000);
            }
        }
        // The folder "elsewhere" marks the exchange as done. Without that check a later rename
        // could try to move the intruder's folder onto it while that still stands at dst/2025.
        if (TempTree::Exists(D("2025")) && !TempTree::Exists(tree_.Path("elsewhere"))) {
            Rename(D("2025"), tree_.Path("elsewhere"));
            tree_.File("dst/2025/intruder", "not the planned folder");
        }
    };

    EXPECT_EQ(Run(hooked).errorCount, 0u);

    // A refused move must leave no line in the log, since nothing was moved.
    EXPECT_EQ(host_.actions.find("Move : "), std::string::npos) << host_.actions;
    const std::vector<std::string> lines = SortedLines(host_.actions);
    for (const std::string& line :
         {"Delete : " + D("a/x.bin"), "Copy : " + S("b/x.bin"), "Delete : " + D("b/y.bin"),
          "Copy : " + S("a/y.bin"), "Delete Directory : " + D("2025"),
          "Create Directory : " + D("2025_old"), "Copy : " + S("2025_old/f3")}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                            << host_.actions;
    }
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
    EXPECT_EQ(TempTree::Read(D("b/x.bin")), "a file");
    EXPECT_EQ(TempTree::Read(D("a/y.bin")), "b file");
    // This folder lies beside src and dst, outside what the run mirrors, so the run has no
    // business touching it.
    EXPECT_TRUE(TempTree::Exists(tree_.Path("elsewhere/f3"))) << "what was moved away stays";
}

TEST_F(MoveTest, ADryRunPrintsTheMoveAndChangesNothing) {
    Folder("src/2025", 6);
    tree_.File("src/a/x.bin", "a file", 1'600'000'001);
    // Mirrored empty at first, so that b already exists in the destination and the second run
    // needs no creation for it.
    tree_.Dir("src/b");
    ASSERT_EQ(Run().errorCount, 0u);
    Rename(S("2025"), S("2025_old"));
    Rename(S("a/x.bin"), S("b/x.bin"));
    tree_.File("src/2025_old/sub/inner", "changed", 1'700'000'000);
    const std::string before = TempTree::Listing(dest_);

    std::string dryLines;
    {
        DryRunFileSystem dry(*fs_);
        EXPECT_EQ(Run(dry).errorCount, 0u);
        dryLines = host_.actions;
    }

    EXPECT_EQ(TempTree::Listing(dest_), before);
    EXPECT_EQ(SortedLines(dryLines),
              (std::vector<std::string>{"Copy : " + S("2025_old/sub/inner"),
                                        Move("2025", "2025_old"), Move("a/x.bin", "b/x.bin")}));
    EXPECT_EQ(Run().errorCount, 0u);
    // Compared unsorted, unlike the list above: both runs read the same source and destination, so
    // the order must agree as well.
    EXPECT_EQ(host_.actions, dryLines) << "the run does what the dry run said";
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
}

}  // namespace
}  // namespace vandrel
