#include <gtest/gtest.h>


#include "base/SpoolFile.h"
#include "support/TempTree.h"
#include "support/posix/ScopedEnvironment.h"

namespace vandrel {
namespace {

using testing::ScopedEnvironment;
using testing::TempTree;

// The file lives in $TMPDIR without a name there, so no other process can open it; where $TMPDIR
// holds no usable folder, there is none.
TEST(PosixSpoolFile, HasNoNameInTheTemporaryFolder) {
    TempTree tree;
    const std::string folder = tree.Dir("tmp");
    {
        const ScopedEnvironment scoped("TMPDIR", folder.c_str());
        SpoolFile spool;
        ASSERT_TRUE(spool.Open());
        std::uint64_t at = 0;
        ASSERT_TRUE(spool.Append("plan", 4, at));
        EXPECT_EQ(TempTree::Listing(folder), "");
    }
    const std::string missing = tree.Path("missing");
    const ScopedEnvironment scoped("TMPDIR", missing.c_str());
    SpoolFile spool;
    EXPECT_FALSE(spool.Open());
}

}  // namespace
}  // namespace vandrel
