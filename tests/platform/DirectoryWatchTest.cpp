/*
 * Tests DirectoryWatch on a folder: a file written and closed there wakes Wait with Changed and
 * its name comes out of TakeClosedNames; a WakeFd signalled from another thread ends Wait with
 * Woken whether the watch is open or not; and a closed watch given no WakeFd sleeps out the whole
 * timeout.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/DirectoryWatch.h"
#include "platform/WakeFd.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using platform::DirectoryWatch;
using testsupport::TempDir;
using WaitResult = DirectoryWatch::WaitResult;

TEST(DirectoryWatchTest, SeesAFileClosedAfterWriting) {
    TempDir dir;
    DirectoryWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    testsupport::WriteFile(dir / "job.prn", "bytes");
    // Creating and closing the file may come as one wake-up or two.
    while (watch.TakeClosedNames().empty()) ASSERT_EQ(watch.Wait(10s), WaitResult::Changed);
    // Once the names are taken nothing is pending, so a zero wait times out.
    EXPECT_EQ(watch.Wait(0ms), WaitResult::TimedOut);
}

TEST(DirectoryWatchTest, WakeFdEndsTheWaitOpenOrClosed) {
    TempDir dir;
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        DirectoryWatch watch;
        // A missing folder cannot be watched: the watch stays closed and still waits for the wake-up.
        EXPECT_EQ(watch.Open(open ? dir.Path() : dir / "missing"), open);
        platform::WakeFd wake;
        // Before the signal a zero wait times out, even on an open watch.
        EXPECT_EQ(watch.Wait(0ms, &wake), WaitResult::TimedOut);
        std::thread signaller([&] { wake.Signal(); });
        EXPECT_EQ(watch.Wait(10s, &wake), WaitResult::Woken);
        signaller.join();
        // Clear finds the signal still set after Wait returned Woken, so Wait leaves clearing to
        // the caller.
        EXPECT_TRUE(wake.Clear());
    }
}

TEST(DirectoryWatchTest, ClosedWatchWithoutWakeFdWaitsOutTheTimeOut) {
    DirectoryWatch watch;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(watch.Wait(50ms), WaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}
