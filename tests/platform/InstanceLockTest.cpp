// One running instance of the window program: a second one must see the first, and only the first.

#include <gtest/gtest.h>

#include <string>

#include "platform/InstanceLock.h"
#include "support/TestSupport.h"

using platform::InstanceLock;
using testsupport::TempDir;

TEST(InstanceLockTest, ASecondInstanceSeesTheFirstUntilItEnds) {
    TempDir dir;
    // A name of this test's own: on Windows the mark is session-wide, not in the folder.
    const std::string name = "TessarinInstanceLockTest-" + dir.Path().filename().string();
    InstanceLock first = InstanceLock::Take(name, dir.Path());
    ASSERT_TRUE(first.Held());

    const InstanceLock second = InstanceLock::Take(name, dir.Path());
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(second.HeldByAnother());
    EXPECT_TRUE(InstanceLock::Take(name + "-other", dir.Path()).Held()) << "another name is another program";

    InstanceLock moved = std::move(first);
    EXPECT_TRUE(InstanceLock::Take(name, dir.Path()).HeldByAnother()) << "moved, the mark stays";
    moved = {};
    const InstanceLock third = InstanceLock::Take(name, dir.Path());
    EXPECT_TRUE(third.Held()) << "the first ended: the next one runs";
}
