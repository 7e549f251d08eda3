// The settings file, the report and the temporary files are regular files, and nothing else is
// ever opened in their place: a FIFO would block its opener for ever, a device would be
// emptied or written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/FileIo.h"
#include "base/StoredTextFile.h"
#include "support/TempTree.h"

namespace vandrel {
namespace {

using testing::TempTree;

void ExpectRefused(const std::string& path) {
    StoredTextFile file;
    EXPECT_FALSE(file.Open(path, StoredTextFile::Existing::Truncate)) << path;
    EXPECT_FALSE(file.Open(path, StoredTextFile::Existing::Keep)) << path;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), FileError(FileStep::Refused, 0)) << path;
    std::string bytes;
    std::string error;
    FileError cause;
    EXPECT_EQ(ReadWholeFile(path, bytes, error, cause), ReadStatus::Failed) << path;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_EQ(cause, FileError(FileStep::Refused, 0)) << path;
    error.clear();
    EXPECT_FALSE(ReplaceFileContents(path, "x", error, cause)) << path;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_EQ(cause, FileError(FileStep::Refused, 0)) << path;
}

TEST(RegularFilesOnly, AFileInAMissingFolderFailsToOpenWithItsErrno) {
    TempTree folder;
    const std::string path = folder.Path("gone/Report.txt");
    StoredTextFile file;
    EXPECT_FALSE(file.Open(path, StoredTextFile::Existing::Keep));
    EXPECT_EQ(file.Error(), FileError(FileStep::Open, ENOENT));
    std::string error;
    FileError cause;
    EXPECT_FALSE(ReplaceFileContents(path, "x", error, cause));
    EXPECT_EQ(cause, FileError(FileStep::Open, ENOENT)) << error;
    EXPECT_FALSE(TempTree::Exists(folder.Path("gone")));
}

TEST(RegularFilesOnly, AFifoIsRefusedWithOrWithoutAReader) {
    TempTree folder;
    const std::string fifo = folder.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ExpectRefused(fifo);  // no reader: an ordinary open for writing would wait for one

    // With a reader an open would not wait, but the FIFO is still refused and gets no byte.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ExpectRefused(fifo);
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(TempTree::Listing(folder.Path()), "fifo\n");  // no temporary file left
}

TEST(RegularFilesOnly, ADeviceOrAFolderIsRefused) {
    StoredTextFile file;
    EXPECT_FALSE(file.Open("/dev/null", StoredTextFile::Existing::Truncate));
    TempTree folder;
    EXPECT_FALSE(file.Open(folder.Path(), StoredTextFile::Existing::Keep));
    std::string bytes;
    std::string error;
    EXPECT_EQ(ReadWholeFile("/dev/zero", bytes, error), ReadStatus::Failed);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_EQ(ReadWholeFile(folder.Path(), bytes, error), ReadStatus::Failed);
}

TEST(RegularFilesOnly, ARegularFileIsEmptiedOrAppendedTo) {
    TempTree folder;
    const std::string path = folder.File("Report.txt", "old\r\n");
    StoredTextFile file;
    ASSERT_TRUE(file.Open(path, StoredTextFile::Existing::Keep));
    ASSERT_TRUE(file.Write("more\r\n"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(TempTree::Read(path), "old\r\nmore\r\n");
    ASSERT_TRUE(file.Open(path, StoredTextFile::Existing::Truncate));
    ASSERT_TRUE(file.Write("new"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(TempTree::Read(path), "new");
    // A missing file is created.
    ASSERT_TRUE(file.Open(folder.Path("fresh.txt"), StoredTextFile::Existing::Keep));
    ASSERT_TRUE(file.Write("x"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(TempTree::Read(folder.Path("fresh.txt")), "x");
}

}  // namespace
}  // namespace vandrel
