// One holder of a folder at a time, and the refused one learns who holds it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/DirectoryLock.h"
#include "support/TestSupport.h"

using platform::DirectoryLock;
using testsupport::TempDir;

// Both Takes come from this one process and the second is still refused, so a holder is not
// counted per process; rfind with position 0 tests that the detail starts with the holder's label,
// this pid and "of user ".
TEST(DirectoryLockTest, ASecondTakerIsRefusedWithTheHoldersNameUntilTheFirstLetsGo) {
    TempDir dir;
    DirectoryLock first = DirectoryLock::Take(dir.Path(), "a headless service");
    ASSERT_TRUE(first.Held()) << first.Detail();

    const DirectoryLock second = DirectoryLock::Take(dir.Path(), "the window program");
    EXPECT_EQ(second.Result(), DirectoryLock::Outcome::Held);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(
        second.Detail().rfind("a headless service, process " + std::to_string(::getpid()) + " of user ", 0),
        0u)
        << second.Detail();

    // Moved, the lock stays held; let go, it is free for the next.
    DirectoryLock moved = std::move(first);
    EXPECT_EQ(DirectoryLock::Take(dir.Path(), "x").Result(), DirectoryLock::Outcome::Held);
    // Assigning an empty lock lets go of what the moved-to object held; only after this can a new
    // Take succeed.
    moved = {};
    const DirectoryLock third = DirectoryLock::Take(dir.Path(), "the window program");
    EXPECT_TRUE(third.Held()) << third.Detail();
    // The lock file at kFileName names only the current holder, so its text must start with the
    // third taker's label.
    EXPECT_EQ(testsupport::ReadFile(dir / DirectoryLock::kFileName).rfind("the window program, process ", 0),
              0u)
        << "the old holder's line is replaced, not appended to";
}

TEST(DirectoryLockTest, AFolderThatCannotHoldALockFileIsUnavailableNotHeld) {
    TempDir dir;
    // A folder that does not exist cannot hold the lock file, and that is reported as Unavailable
    // with some detail, never as Held.
    const DirectoryLock lock = DirectoryLock::Take(dir / "missing", "a headless service");
    EXPECT_EQ(lock.Result(), DirectoryLock::Outcome::Unavailable);
    EXPECT_FALSE(lock.Detail().empty());
}
