#include <gtest/gtest.h>

#include <algorithm>

#include "base/ErrorText.h"
#include "base/NativeError.h"
#include "base/PathText.h"
#include "engine/DryRunFileSystem.h"
#include "engine/Messages.h"
#include "engine/Mirroring.h"
#include "support/FailingFileSystem.h"
#include "support/FolderTime.h"
#include "support/RecordingHost.h"
#include "support/TempTree.h"
#include "tests/support/ReportedMirroring.h"

namespace vandrel {
namespace {

using testing::FailingFileSystem;
using testing::RecordingHost;
using testing::TempTree;
using Op = FailingFileSystem::Op;

const std::string kNoErrors = std::string(messages::kFinished) + messages::kNoErrors;

// The action lines in consecutive groups; within a group the order is the file system's
// listing order, which no test relies on.
void ExpectGroups(const std::string& actions, std::vector<std::vector<std::string>> groups) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = actions.find('\n'); end != std::string::npos;
         end = actions.find('\n', start)) {
        lines.push_back(actions.substr(start, end - start));
        start = end + 1;
    }
    std::size_t at = 0;
    for (auto& group : groups) {
        ASSERT_LE(at + group.size(), lines.size()) << actions;
        std::vector<std::string> got(
            lines.begin() + static_cast<std::ptrdiff_t>(at),
            lines.begin() + static_cast<std::ptrdiff_t>(at + group.size()));
        std::sort(got.begin(), got.end());
        std::sort(group.begin(), group.end());
        EXPECT_EQ(got, group) << actions;
        at += group.size();
    }
    EXPECT_EQ(at, lines.size()) << actions;
}

class MirroringTest : public ::testing::Test {
  protected:
    MirroringTest() {
        source_ = tree_.Dir("src");
        dest_ = tree_.Dir("dst");
        host_.settings = {source_, dest_, MirrorOptions{0, 0, 0, 0}};
    }

    RunOutcome Run(FileSystem& fs) {
        testing::ReportedMirroring mirroring(fs, host_, tree_.Path("Report.txt"));
        return mirroring.StartMirroring();
    }
    RunOutcome Run() { return Run(*fs_); }

    std::string S(const std::string& relative) const { return tree_.Path("src/" + relative); }
    // A symbolic link to a folder that lists as a file entry, as POSIX links do. False where
    // none can be made (Wine) or where a folder link is a folder entry (Windows).
    bool MakeFolderLink(const std::string& target, const std::string& link) {
        std::error_code error;
        std::filesystem::create_directory_symlink(testing::FromUtf8(target),
                                                  testing::FromUtf8(link), error);
        return !error && (fs_->GetAttributes(link) & kAttributeDirectory) == 0;
    }
    std::string D(const std::string& relative) const { return tree_.Path("dst/" + relative); }

    std::unique_ptr<FileSystem> fs_ = MakeNativeFileSystem();
    TempTree tree_;
    std::string source_;
    std::string dest_;
    RecordingHost host_;
};

TEST_F(MirroringTest, MakesTheDestinationACopyOfTheSource) {
    tree_.File("src/keep.txt", "same", 1000);
    tree_.File("dst/keep.txt", "same", 1000);
    tree_.File("src/newer.txt", "new content", 2000);
    tree_.File("dst/newer.txt", "old", 1000);
    tree_.File("src/older.txt", "source", 1000);
    tree_.File("dst/older.txt", "destination", 2000);
    tree_.File("src/sub/deep/a.txt", "a", 1500);
    tree_.File("dst/excess.txt");
    tree_.File("dst/gone/inner/b.txt");

    const RunOutcome outcome = Run();

    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.errorCount, 0u);
    ExpectGroups(host_.actions, {{"Delete : " + D("excess.txt"), "Delete Directory : " + D("gone")},
                                 {"Copy : " + S("newer.txt"), "Create Directory : " + D("sub")},
                                 {"Create Directory : " + D("sub/deep")},
                                 {"Copy : " + S("sub/deep/a.txt")}});
    EXPECT_EQ(TempTree::Listing(dest_),
              "keep.txt\nnewer.txt\nolder.txt\nsub/\nsub/deep/\nsub/deep/a.txt\n");
    EXPECT_EQ(TempTree::Read(D("newer.txt")), "new content");
    EXPECT_EQ(TempTree::Time(D("newer.txt")), 2000);
    EXPECT_EQ(TempTree::Read(D("older.txt")), "destination") << "a newer destination is kept";
    EXPECT_EQ(TempTree::Time(D("sub/deep/a.txt")), 1500);
    EXPECT_EQ(host_.summaries, std::vector<std::string>{kNoErrors});

    // A second run finds nothing to do.
    host_.actions.clear();
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "");
}

TEST_F(MirroringTest, FileAgainstDirectoryInBothDirections) {
    tree_.File("src/x", "file");
    tree_.File("dst/x/inside");
    tree_.File("src/y/inside", "in y");
    tree_.File("dst/y", "file");

    EXPECT_EQ(Run().errorCount, 0u);
    ExpectGroups(host_.actions, {{"Delete Directory : " + D("x"), "Delete : " + D("y")},
                                 {"Copy : " + S("x"), "Create Directory : " + D("y")},
                                 {"Copy : " + S("y/inside")}});
    EXPECT_EQ(TempTree::Listing(dest_), "x\ny/\ny/inside\n");
}

TEST_F(MirroringTest, SkipSubfoldersStillCreatesAndRemovesTopLevelFolders) {
    tree_.File("src/new/a.txt");
    tree_.File("src/both/b.txt");
    tree_.Dir("dst/both");
    tree_.File("dst/old/c.txt");
    host_.settings.options.skipSubfolders = 1;

    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions,
              "Delete Directory : " + D("old") + "\n" + "Create Directory : " + D("new") + "\n");
    EXPECT_EQ(TempTree::Listing(dest_), "both/\nnew/\n");
}

// The terminal prints the reason after the folder's line from the record's error value.
TEST_F(MirroringTest, AFolderThatCannotBeListedCarriesItsNativeError) {
    tree_.File("src/a");
    RecordingHost host;
    host.settings = {tree_.Path("nosrc"), dest_, MirrorOptions{0, 0, 0, 0}};
    Mirroring mirroring(*fs_, host);
    EXPECT_EQ(mirroring.StartMirroring().listingFailures, 1u);
    ASSERT_EQ(host.records.size(), 1u);
    const ActionRecord& record = host.records.front();
    EXPECT_EQ(record.kind, ActionKind::ListingFailed);
    EXPECT_EQ(record.error.step(), FileStep::Open);
    EXPECT_EQ(CauseOfNativeError(record.error.code()), ErrorCause::NotFound) << record.error.code();
    EXPECT_FALSE(ErrorText(record.error).empty());
}

TEST_F(MirroringTest, AFolderThatCannotBeListedIsSkippedWithItsMessage) {
    struct Case {
        const char* what;
        std::string source;
        std::string dest;
        std::string message;
    };
    tree_.File("dst/untouched");
    const std::vector<Case> cases = {
        {"missing source", tree_.Path("nosrc"), dest_,
         std::string(messages::kSourceLabel) + messages::kSearchFailed},
        {"destination whose parent is missing", source_, tree_.Path("nodisk/nodst"),
         std::string(messages::kDestinationLabel) + messages::kSearchFailed},
    };
    tree_.File("src/a");
    for (const Case& c : cases) {
        RecordingHost host;
        host.settings = {c.source, c.dest, MirrorOptions{0, 0, 0, 1}};
        testing::ReportedMirroring mirroring(*fs_, host, tree_.Path("Report.txt"));
        const RunOutcome outcome = mirroring.StartMirroring();
        EXPECT_TRUE(outcome.started) << c.what;
        // Counted among the errors and named in the report, so a report read later does not
        // show a clean run.
        EXPECT_EQ(outcome.errorCount, 1u) << c.what;
        EXPECT_EQ(outcome.listingFailures, 1u) << c.what;
        EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(host.summaries, std::vector<std::string>{std::string(messages::kFinished) + "1" +
                                                           messages::kErrorsOccurred})
            << c.what;
        EXPECT_EQ(host.actions, c.message + " " + (c.source == source_ ? c.dest : c.source) + "\n")
            << c.what;
        EXPECT_EQ(host.ranges, std::vector<std::int64_t>{1}) << c.what;
        EXPECT_EQ(host.maxPosition, 1) << c.what;
        EXPECT_EQ(host.position, 0) << c.what;
        EXPECT_EQ(TempTree::Listing(dest_), "untouched\n") << c.what;
        EXPECT_FALSE(TempTree::Exists(tree_.Path("nodisk")));
    }
}

// A source set back to an older version reaches the mirror only when told to follow times
// that differ either way; folders are still never copied for their times.
TEST_F(MirroringTest, ASourceSetBackReachesTheMirrorWithCopyOlder) {
    tree_.File("src/doc.txt", "version 1", 1'000'000'000);
    tree_.File("dst/doc.txt", "version 2", 1'000'000'100);
    tree_.File("src/same.txt", "same", 1'000'000'000);
    tree_.File("dst/same.txt", "same", 1'000'000'000);
    tree_.File("src/sub/in.txt", "in", 1'000'000'000);
    tree_.File("dst/sub/in.txt", "in", 1'000'000'000);
    ASSERT_TRUE(testing::SetFolderTime(S("sub"), 1'000'000'000));
    ASSERT_TRUE(testing::SetFolderTime(D("sub"), 1'000'000'500));

    host_.settings.options = MirrorOptions{0, 0, 0, 0, 0};
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "");
    EXPECT_EQ(TempTree::Read(D("doc.txt")), "version 2");

    host_.settings.options = MirrorOptions{0, 0, 0, 0, 1};
    host_.actions.clear();
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "Copy : " + S("doc.txt") + "\n");
    EXPECT_EQ(TempTree::Read(D("doc.txt")), "version 1");
    EXPECT_EQ(TempTree::Time(D("doc.txt")), 1'000'000'000);
}

// Once a folder's contents are done, it carries its source folder's time, whether the run
// created it or found it paired (and wrote into it); a folder's time alone is never a change.
TEST_F(MirroringTest, FoldersEndWithTheirSourcesTimes) {
    tree_.File("src/a/b/f", "f");
    tree_.File("src/c/g", "new", 1'000'000'100);
    tree_.File("dst/c/g", "old", 1'000'000'000);
    tree_.Dir("src/empty");
    tree_.Dir("src/same");
    tree_.Dir("dst/same");
    const std::vector<std::pair<std::string, std::int64_t>> folders = {{"a/b", 1'000'000'010},
                                                                       {"a", 1'000'000'020},
                                                                       {"c", 1'000'000'030},
                                                                       {"empty", 1'000'000'040},
                                                                       {"same", 1'000'000'050}};
    for (const auto& [name, time] : folders) {
        ASSERT_TRUE(testing::SetFolderTime(S(name), time));
    }
    ASSERT_TRUE(testing::SetFolderTime(D("c"), 1'500'000'000));
    ASSERT_TRUE(testing::SetFolderTime(D("same"), 1'500'000'000));
    ASSERT_TRUE(testing::SetFolderTime(source_, 1'000'000'060));

    EXPECT_EQ(Run().errorCount, 0u);
    for (const auto& [name, time] : folders) {
        EXPECT_EQ(TempTree::Time(D(name)), time) << name;
    }
    EXPECT_EQ(TempTree::Read(D("c/g")), "new");

    host_.actions.clear();
    ASSERT_TRUE(testing::SetFolderTime(D("same"), 1'600'000'000));
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "") << "a folder's time is no change";
    EXPECT_EQ(TempTree::Time(D("same")), 1'000'000'050) << "yet it is mended";

    // A top folder the run creates is one of its own.
    host_.actions.clear();
    host_.settings.destination = D("new");
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(TempTree::Time(D("new")), 1'000'000'060);
    EXPECT_EQ(TempTree::Time(D("new/a")), 1'000'000'020);
}

TEST_F(MirroringTest, AMissingDestinationUnderAnExistingParentIsCreatedFirst) {
    tree_.File("src/a", "alpha");
    tree_.File("src/sub/b", "beta");
    const std::string made = tree_.Path("dst/new");
    const std::string sub = made + kPathSeparator + "sub";
    const std::vector<std::vector<std::string>> groups = {
        {"Create Directory : " + made},
        {"Copy : " + S("a"), "Create Directory : " + sub},
        {"Copy : " + S("sub") + kPathSeparator + "b"}};
    host_.settings.destination = made;
    auto run = [&](FileSystem& fs) {
        host_.actions.clear();
        host_.summaries.clear();
        const RunOutcome outcome = Run(fs);
        EXPECT_EQ(outcome.errorCount, 0u);
        EXPECT_EQ(outcome.listingFailures, 0u);
        EXPECT_TRUE(host_.MessageTexts().empty());
        EXPECT_EQ(host_.summaries, std::vector<std::string>{kNoErrors});
        ExpectGroups(host_.actions, groups);
    };
    {
        // A dry run prints the same lines and makes nothing.
        DryRunFileSystem dry(*fs_);
        run(dry);
        EXPECT_FALSE(TempTree::Exists(made));
    }
    run(*fs_);
    EXPECT_EQ(TempTree::Read(made + kPathSeparator + "a"), "alpha");
    EXPECT_EQ(TempTree::Read(sub + kPathSeparator + "b"), "beta");
}

// A program saving by delete and create takes a source file or folder away between the
// folder's search and the entry's query. The destination's copy of it is kept (before, it looked
// excess and was deleted), the rest of the level is mirrored, and the level is named as not
// mirrored completely.
TEST_F(MirroringTest, AnEntryGoneBeforeItsQueryKeepsItsPartnerAndMarksTheLevel) {
    tree_.File("src/same.txt", "same", 1000);
    tree_.File("dst/same.txt", "same", 1000);
    tree_.File("src/gone.txt", "being saved", 2000);
    tree_.File("dst/gone.txt", "good copy", 1000);
    tree_.File("src/album/a.jpg", "a", 1000);
    tree_.File("dst/album/a.jpg", "a", 1000);
    tree_.File("dst/album/old.jpg", "old", 1000);
    tree_.File("src/sub/gone2.txt", "being saved", 2000);
    tree_.File("dst/sub/gone2.txt", "good copy 2", 1000);
    tree_.File("src/new.txt", "new", 1000);
    tree_.File("dst/excess.txt", "excess", 1000);
    const std::vector<std::string> vanishing = {S("gone.txt"), S("album"), S("sub/gone2.txt")};
    FailingFileSystem racing(*fs_);
    racing.before = [&vanishing](Op op, const std::string& path) {
        const auto normal = [](const std::string& text) {
            return testing::FromUtf8(text).lexically_normal();
        };
        if (op == Op::Query &&
            std::any_of(vanishing.begin(), vanishing.end(),
                        [&](const std::string& gone) { return normal(gone) == normal(path); })) {
            std::filesystem::remove_all(normal(path));
        }
    };

    const RunOutcome outcome = Run(racing);
    const std::string incomplete = messages::kSourceIncomplete;
    ExpectGroups(host_.actions, {{incomplete + " " + source_},
                                 {"Delete : " + D("excess.txt")},
                                 {"Copy : " + S("new.txt")},
                                 {incomplete + " " + S("sub")}});
    EXPECT_EQ(TempTree::Read(D("gone.txt")), "good copy");
    EXPECT_EQ(TempTree::Read(D("sub/gone2.txt")), "good copy 2");
    EXPECT_EQ(TempTree::Listing(D("album")), "a.jpg\nold.jpg\n") << "not entered: nothing below it";
    EXPECT_EQ(TempTree::Read(D("new.txt")), "new");
    EXPECT_FALSE(TempTree::Exists(D("excess.txt")));
    EXPECT_EQ(outcome.errorCount, 2u);
    EXPECT_EQ(outcome.listingFailures, 2u);
    EXPECT_EQ(host_.MessageTexts(), (std::vector<std::string>{incomplete, incomplete}));
    EXPECT_EQ(host_.summaries, std::vector<std::string>{std::string(messages::kFinished) + "2" +
                                                        messages::kErrorsOccurred});
    // What the next run finds is mirrored as usual.
    RecordingHost next;
    next.settings = host_.settings;
    testing::ReportedMirroring again(*fs_, next, "");
    EXPECT_EQ(again.StartMirroring().errorCount, 0u);
    EXPECT_EQ(TempTree::Listing(dest_), TempTree::Listing(source_));
}

// A file saved by delete and create can be missing from the folder's search itself; when the
// source holds its name again by the time its partner's deletion comes, the partner is kept and
// the level named as not mirrored completely. A name the source still lacks is deleted, and one
// of the other kind in the source (a folder replacing a file) still replaces its partner.
TEST_F(MirroringTest, AnExcessEntryWhoseSourceCameBackBeforeItsDeletionIsKept) {
    tree_.File("dst/back.txt", "good copy", 1000);
    tree_.File("dst/folder/inside.txt", "good copy", 1000);
    tree_.File("dst/excess.txt", "excess", 1000);
    tree_.File("dst/kind", "a file", 1000);
    tree_.File("src/kind/a.txt", "a", 1000);
    host_.beforeConfirm = [this] {
        tree_.File("src/back.txt", "saved again", 1000);
        tree_.File("src/folder/inside.txt", "saved again", 1000);
    };

    const RunOutcome outcome = Run();
    const std::string incomplete = messages::kSourceIncomplete;
    // The level is named when the first kept partner's deletion comes, among the deletions.
    ExpectGroups(host_.actions, {{"Delete : " + D("excess.txt"), "Delete : " + D("kind"),
                                  incomplete + " " + source_},
                                 {"Create Directory : " + D("kind")},
                                 {"Copy : " + S("kind/a.txt")}});
    EXPECT_EQ(TempTree::Read(D("back.txt")), "good copy");
    EXPECT_EQ(TempTree::Read(D("folder/inside.txt")), "good copy");
    EXPECT_FALSE(TempTree::Exists(D("excess.txt")));
    EXPECT_EQ(TempTree::Read(D("kind/a.txt")), "a");
    EXPECT_EQ(outcome.errorCount, 1u);
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{incomplete});
    EXPECT_EQ(host_.maxPosition, host_.ranges.back());
}

// A source folder whose listing does not complete (an error part-way, a folder that cannot be
// entered) deletes nothing in its destination folder or below it; the rest of the tree is
// mirrored.
TEST_F(MirroringTest, ASourceFolderNotListedWholeDeletesNothingAtOrBelowItsPartner) {
    for (const Op op : {Op::List, Op::OpenSub}) {
        SCOPED_TRACE(op == Op::List ? "listing fails" : "folder cannot be entered");
        TempTree tree;
        tree.File("src/sub/a.txt", "a", 2000);
        tree.File("dst/sub/excess.txt", "keep", 1000);
        tree.File("dst/sub/deeper/excess2.txt", "keep", 1000);
        tree.File("dst/top-excess.txt", "excess", 1000);
        FailingFileSystem failing(*fs_);
        failing.failing = {op};
        failing.pathFilter = tree.Path("src/sub");
        RecordingHost host;
        host.settings = {tree.Path("src"), tree.Path("dst"), MirrorOptions{0, 0, 0, 0}};
        testing::ReportedMirroring mirroring(failing, host, "");
        const RunOutcome outcome = mirroring.StartMirroring();
        const std::string message = std::string(messages::kSourceLabel) + messages::kSearchFailed;
        EXPECT_EQ(host.actions, "Delete : " + tree.Path("dst/top-excess.txt") + "\n" + message +
                                    " " + tree.Path("src/sub") + "\n");
        EXPECT_EQ(TempTree::Listing(tree.Path("dst")),
                  "sub/\nsub/deeper/\nsub/deeper/excess2.txt\nsub/excess.txt\n");
        EXPECT_EQ(outcome.errorCount, 1u);
        EXPECT_EQ(outcome.listingFailures, 1u);
    }
}

TEST_F(MirroringTest, AFailedCreationIsCountedAndItsSubtreeIsNotTouched) {
    tree_.File("src/sub/a.txt");
    FailingFileSystem failing(*fs_);
    failing.failing = {Op::CreateDir};

    const RunOutcome outcome = Run(failing);

    EXPECT_EQ(outcome.errorCount, 2u);
    const std::string listing = std::string(messages::kDestinationLabel) + messages::kSearchFailed;
    EXPECT_EQ(host_.actions, "Create Directory : " + D("sub") + "...Failure !!\n" + listing + " " +
                                 D("sub") + "\n");
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{listing});
    EXPECT_EQ(host_.summaries, std::vector<std::string>{std::string(messages::kFinished) + "2" +
                                                        messages::kErrorsOccurred});
}

// A plan past its memory budget goes to a temporary file in batches and comes back one batch at
// a time: the run shows and leaves exactly what a plan kept in memory gives, a failed folder
// creation (whose level lies in a later batch) included.
TEST_F(MirroringTest, APlanKeptInItsTemporaryFileRunsAsOneKeptInMemory) {
    struct Limits {
        std::size_t budget;
        std::size_t batch;
    };
    const Limits limits[] = {{RunPlan::kMemoryBudget, RunPlan::kBatchActions}, {0, 1}, {0, 2}};
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < std::size(limits); ++i) {
        const std::string root = "run" + std::to_string(i) + "/";
        for (const char* name : {"a", "b", "c", "d", "sub/x", "sub/deep/y", "broken/z"}) {
            tree_.File(root + "src/" + name, name, 2000);
        }
        for (const char* name : {"e1", "e2", "e3", "c", "gone/inner/w"}) {
            tree_.File(root + "dst/" + name, "old", 1000);
        }
        RecordingHost host;
        host.settings = {tree_.Path(root + "src"), tree_.Path(root + "dst"),
                         MirrorOptions{0, 0, 0, 0}};
        FailingFileSystem failing(*fs_);
        failing.failing = {Op::CreateDir};
        failing.pathFilter = "broken";
        testing::ReportedMirroring mirroring(failing, host, tree_.Path(root + "Report.txt"));
        mirroring.SetPlanLimits(limits[i].budget, limits[i].batch);
        const RunOutcome outcome = mirroring.StartMirroring();

        EXPECT_EQ(outcome.errorCount, 2u) << host.actions;
        EXPECT_EQ(TempTree::Listing(tree_.Path(root + "dst")),
                  "a\nb\nc\nd\nsub/\nsub/deep/\nsub/deep/y\nsub/x\n");
        EXPECT_EQ(TempTree::Read(tree_.Path(root + "dst/c")), "c");
        // The runs differ only in their folder's name.
        const std::string tag = "run" + std::to_string(i);
        std::string lines = host.actions;
        for (std::size_t at = lines.find(tag); at != std::string::npos; at = lines.find(tag)) {
            lines.erase(at, tag.size());
        }
        shown.push_back(lines + host.summaries.back());
    }
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], shown[0]);
}

TEST_F(MirroringTest, FailedDeletionsAndCopiesEndTheirLineWithFailure) {
    tree_.File("dst/old.txt");
    tree_.File("dst/olddir/x");
    tree_.File("src/new.txt");
    FailingFileSystem failing(*fs_);
    failing.failing = {Op::Delete, Op::DeleteAt, Op::Copy};

    EXPECT_EQ(Run(failing).errorCount, 3u);
    ExpectGroups(host_.actions, {{"Delete : " + D("old.txt") + "...Failure !!",
                                  "Delete Directory : " + D("olddir") + "...Failure !!"},
                                 {"Copy : " + S("new.txt") + "...Failure !!"}});
    EXPECT_TRUE(TempTree::Exists(D("olddir/x")));
    EXPECT_EQ(host_.summaries.back(),
              std::string(messages::kFinished) + "3" + messages::kErrorsOccurred);
}

// Time stamps that cannot be read or set: what a real disk does not produce on demand.
struct TimeFailure {
    Op op;
    bool sourceSide;  // the line names the source path, else the target
    const char* line;
    const char* box;  // nullptr: no message box
};

void PrintTo(const TimeFailure& c, std::ostream* out) {
    *out << c.line;
}

class TimeStampFailure : public MirroringTest, public ::testing::WithParamInterface<TimeFailure> {};

TEST_P(TimeStampFailure, IsCountedOnTheCopysLine) {
    const TimeFailure& c = GetParam();
    tree_.File("src/a.txt", "a", 1000);
    FailingFileSystem failing(*fs_);
    failing.failing = {c.op};

    EXPECT_EQ(Run(failing).errorCount, 1u);
    const std::string named = c.sourceSide ? S("a.txt") : D("a.txt");
    EXPECT_EQ(host_.actions, "Copy : " + S("a.txt") + named + c.line + "\n");
    std::vector<std::string> boxes;
    if (c.box != nullptr) {
        boxes.push_back(c.box);
    }
    EXPECT_EQ(host_.MessageTexts(), boxes);
    EXPECT_EQ(TempTree::Read(D("a.txt")), "a") << "the copy itself stays";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TimeStampFailure,
    ::testing::Values(TimeFailure{Op::OpenRead, true, " のファイルハンドル作成１に失敗しました。",
                                  messages::kFileHandle1Box},
                      TimeFailure{Op::GetTimes, true, " の時間取得に失敗しました。", nullptr},
                      TimeFailure{Op::OpenWrite, false, " のファイルハンドル作成２に失敗しました。",
                                  messages::kFileHandle2Box},
                      TimeFailure{Op::SetTimes, false, " の時間設定に失敗しました。", nullptr}));

TEST_F(MirroringTest, RefusesOverlappingFoldersBeforeAnyChange) {
    tree_.File("src/inner/a.txt");
    tree_.File("dst/b.txt");
    tree_.File("Report.txt", "previous report");
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {source_, source_},
        {source_, WithSeparator(source_)},
        {source_, S("inner")},
        {S("inner"), source_},
        {source_, S("inner/../inner/new")},
        {tree_.Path("src/./inner/.."), S("inner")},
    };
    for (const auto& [from, to] : pairs) {
        RecordingHost host;
        host.settings = {from, to, MirrorOptions{0, 0, 0, 1}};
        testing::ReportedMirroring mirroring(*fs_, host, tree_.Path("Report.txt"));
        const RunOutcome outcome = mirroring.StartMirroring();
        EXPECT_FALSE(outcome.started) << from << " -> " << to;
        EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{messages::kFoldersOverlap});
        EXPECT_TRUE(host.summaries.empty());
    }
    EXPECT_EQ(TempTree::Listing(source_), "inner/\ninner/a.txt\n");
    EXPECT_EQ(TempTree::Read(tree_.Path("Report.txt")), "previous report");

    // A sibling whose name merely begins with the other's is no overlap.
    tree_.Dir("src2");
    host_.settings = {source_, tree_.Path("src2"), MirrorOptions{0, 0, 0, 0}};
    EXPECT_TRUE(Run().started);
}

TEST_F(MirroringTest, EmptyFolderFieldsStopBeforeAnything) {
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"", ""}, {source_, ""}, {"", dest_}}) {
        RecordingHost host;
        host.settings = {from, to, MirrorOptions{0, 0, 0, 1}};
        testing::ReportedMirroring mirroring(*fs_, host, tree_.Path("Report.txt"));
        EXPECT_FALSE(mirroring.StartMirroring().started);
        EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{messages::kSelectFolders});
        EXPECT_TRUE(host.enableCalls.empty());
    }
    EXPECT_FALSE(TempTree::Exists(tree_.Path("Report.txt")));
}

TEST_F(MirroringTest, AReportThatCannotBeOpenedStopsTheRunBeforeAnyChange) {
    tree_.File("dst/excess");
    tree_.File("src/new");
    host_.settings.options.reportMode = 1;
    testing::ReportedMirroring mirroring(*fs_, host_, tree_.Path("no-such-folder/Report.txt"));
    EXPECT_FALSE(mirroring.StartMirroring().started);
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{messages::kReportOpenFailed});
    EXPECT_TRUE(TempTree::Exists(D("excess")));
}

// A report kept inside the destination is an entry the source lacks: the pass deletes it while
// it is being written, and the run must not end as if the report were there.
TEST_F(MirroringTest, AReportDeletedByTheRunItselfIsToldAfterTheRun) {
    tree_.File("src/a.txt");
    host_.settings.options.reportMode = 1;
    const std::string report = D("Report.txt");
    tree_.File("dst/Report.txt", "previous run");
    testing::ReportedMirroring mirroring(*fs_, host_, report);
    const RunOutcome outcome = mirroring.StartMirroring();
    EXPECT_TRUE(outcome.started);
    if (host_.actions.find("Report.txt...Failure !!") != std::string::npos) {
        // Windows keeps a file that is open from being deleted: the deletion is the failure,
        // and the report stays whole.
        EXPECT_EQ(outcome.errorCount, 1u);
        EXPECT_FALSE(outcome.reportFailed);
        EXPECT_TRUE(host_.MessageTexts().empty());
        return;
    }
    EXPECT_TRUE(outcome.reportFailed);
    EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{messages::kReportWriteFailed});
    EXPECT_EQ(host_.summaries.size(), 1u);
}

TEST_F(MirroringTest, ProgressEndsAtItsUpperBoundAndReturnsToZero) {
    tree_.File("src/a");
    tree_.File("src/b");
    tree_.File("src/d/c");

    Run();
    // Known before the first action: one unit per action (a, b, d, d/c), the bytes of every
    // copy, and the end of the run.
    const std::int64_t bytes =
        static_cast<std::int64_t>(TempTree::Read(S("a")).size() + TempTree::Read(S("b")).size() +
                                  TempTree::Read(S("d/c")).size());
    EXPECT_EQ(host_.ranges, (std::vector<std::int64_t>{1 + 4 + bytes}));
    EXPECT_EQ(host_.maxPosition, 1 + 4 + bytes);
    EXPECT_EQ(host_.position, 0);
    EXPECT_EQ(host_.enableCalls, (std::vector<bool>{false, true}));

    // Nothing to transfer: a single step of a range of one.
    RecordingHost again;
    again.settings = host_.settings;
    testing::ReportedMirroring mirroring(*fs_, again, "");
    mirroring.StartMirroring();
    EXPECT_EQ(again.ranges, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(again.maxPosition, 1);
}

TEST_F(MirroringTest, ErrorCountStartsFromZeroOnEveryRun) {
    tree_.File("src/a");
    FailingFileSystem failing(*fs_);
    failing.failing = {Op::Copy};
    testing::ReportedMirroring mirroring(failing, host_, "");
    EXPECT_EQ(mirroring.StartMirroring().errorCount, 1u);
    failing.failing.clear();
    EXPECT_EQ(mirroring.StartMirroring().errorCount, 0u);
    EXPECT_EQ(mirroring.ErrorCount(), 0u);
}

TEST_F(MirroringTest, SizesFourGibibytesApartAreCopiedWithCompareSize) {
    tree_.File("src/big", "", 1000);
    tree_.File("dst/big", "", 1000);
    std::filesystem::resize_file(testing::FromUtf8(S("big")), 1);
    std::filesystem::resize_file(testing::FromUtf8(D("big")), (1ull << 32) + 1);
    TempTree::SetTime(S("big"), 1000);
    TempTree::SetTime(D("big"), 1000);
    host_.settings.options.compareSize = 1;

    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions, "Copy : " + S("big") + "\n");
    EXPECT_EQ(std::filesystem::file_size(testing::FromUtf8(D("big"))), 1u);
}

TEST_F(MirroringTest, TimesAfter2038CompareAsTimes) {
    tree_.File("src/future", "new", 4'102'444'800);  // 2100
    tree_.File("dst/future", "old", 2'208'988'800);  // 2040
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(TempTree::Read(D("future")), "new");
    EXPECT_EQ(TempTree::Time(D("future")), 4'102'444'800);
}

// A destination link where the source has a folder is deleted before the folder is created;
// when that deletion fails, the descent must not list and mirror into the link's target.
TEST_F(MirroringTest, TheDescentNeverEntersALinkThatTookAFoldersPlace) {
    tree_.File("src/sub/a.txt", "a", 1000);
    tree_.File("outside/precious.txt", "keep", 1000);
    if (!MakeFolderLink(tree_.Path("outside"), D("sub"))) {
        GTEST_SKIP()
            << "no folder link as a file entry here (Windows and Wine: tests/engine/win32)";
    }
    FailingFileSystem failing(*fs_);
    failing.failing = {Op::Delete};
    failing.pathFilter = "sub";

    const RunOutcome outcome = Run(failing);
    EXPECT_EQ(TempTree::Listing(tree_.Path("outside")), "precious.txt\n");
    EXPECT_EQ(outcome.errorCount, 3u) << "the deletion, the creation and the listing";
    EXPECT_EQ(outcome.listingFailures, 1u);
    EXPECT_EQ(host_.MessageTexts(),
              std::vector<std::string>{std::string(messages::kDestinationLabel) +
                                       messages::kSearchFailed});
}

// A dry run pretends the link was deleted and the folder created, so it goes on as the real run.
TEST_F(MirroringTest, ADryRunDescendsWhereTheRealRunReplacesALinkByAFolder) {
    tree_.File("src/sub/a.txt", "a", 1000);
    tree_.Dir("outside");
    if (!MakeFolderLink(tree_.Path("outside"), D("sub"))) {
        GTEST_SKIP()
            << "no folder link as a file entry here (Windows and Wine: tests/engine/win32)";
    }
    DryRunFileSystem dryRun(*fs_);
    const RunOutcome outcome = Run(dryRun);
    EXPECT_EQ(outcome.listingFailures, 0u);
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(host_.actions, "Delete : " + D("sub") + "\n" + "Create Directory : " + D("sub") +
                                 "\n" + "Copy : " + S("sub/a.txt") + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(testing::FromUtf8(D("sub"))));
}

TEST_F(MirroringTest, NamesDifferingInCaseAreReplacedUnderTheDestinationsName) {
    tree_.File("src/Photos/Img.jpg", "new", 2000);
    tree_.File("dst/photos/img.JPG", "old", 1000);
    tree_.File("src/Notes.TXT", "notes", 2000);
    tree_.File("dst/notes.txt", "old", 1000);

    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(host_.actions,
              "Copy : " + S("Notes.TXT") + "\n" + "Copy : " + S("Photos/Img.jpg") + "\n");
    EXPECT_EQ(TempTree::Listing(dest_), "notes.txt\nphotos/\nphotos/img.JPG\n");
    EXPECT_EQ(TempTree::Read(D("photos/img.JPG")), "new");

    // With case-sensitive names the destination takes the source's letter case.
    host_.actions.clear();
    host_.settings.options.caseSensitive = 1;
    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(TempTree::Listing(dest_), "Notes.TXT\nPhotos/\nPhotos/Img.jpg\n");
}

// An entry of the source's exact name but of the other kind is deleted, so it is not the one the
// copy replaces or the descent enters: that stays the partner of the same kind.
TEST_F(MirroringTest, AnExactNameOfTheOtherKindDoesNotStandInForThePartner) {
    tree_.File("src/Photos/Img.jpg", "new", 2000);
    tree_.File("dst/Photos", "a file", 1000);
    if (TempTree::Exists(D("photos"))) {
        GTEST_SKIP() << "this file system folds letter case (Windows): Photos and photos are one";
    }
    tree_.File("dst/photos/old.jpg", "old", 1000);
    tree_.File("src/Notes", "notes", 2000);
    tree_.File("dst/notes", "old notes", 1000);
    tree_.File("dst/Notes/x", "x", 1000);

    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_TRUE(host_.messages.empty()) << host_.MessageTexts().front();
    EXPECT_EQ(TempTree::Listing(dest_), "notes\nphotos/\nphotos/Img.jpg\n");
    EXPECT_EQ(TempTree::Read(D("notes")), "notes");
}

TEST_F(MirroringTest, NamesEqualButForCaseOnBothSidesKeepTheirOwnContent) {
    tree_.File("src/a", "small a", 2000);
    tree_.File("src/A", "capital A", 2000);
    if (TempTree::Read(S("a")) != "small a") {
        GTEST_SKIP() << "this file system folds letter case (Windows): a and A are one file";
    }
    tree_.File("dst/a", "old", 1000);
    tree_.File("dst/A", "old", 1000);

    EXPECT_EQ(Run().errorCount, 0u);
    EXPECT_EQ(TempTree::Read(D("a")), "small a");
    EXPECT_EQ(TempTree::Read(D("A")), "capital A");
}

}  // namespace
}  // namespace vandrel
