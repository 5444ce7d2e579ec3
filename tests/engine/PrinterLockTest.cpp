#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "engine/PrinterLock.h"

using namespace std::chrono_literals;

namespace {

// Waiters that come to the lock in one order while their places were taken in another: the printer goes
// by the places.
TEST(PrinterLockTest, PrinterGoesByPlaceInLineNotByWhoAsksFirst) {
    PrinterLock lock;
    ASSERT_TRUE(lock.Acquire(nullptr));
    std::vector<PrinterLock::Place> places;
    for (int i = 0; i < 4; ++i) places.push_back(lock.TakePlace());

    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 3; i >= 0; --i) {
        waiters.emplace_back([&, i] {
            PrinterLockHolder holder;
            ASSERT_TRUE(holder.Acquire(lock, places[static_cast<size_t>(i)], nullptr));
            std::lock_guard guard(orderMutex);
            order.push_back(i);
        });
        std::this_thread::sleep_for(20ms);  // each later waiter is surely waiting before the next comes
    }
    lock.Unlock();
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(PrinterLockTest, PlaceGivenUpOrAbandonedHoldsNobodyUp) {
    PrinterLock lock;
    ASSERT_TRUE(lock.Acquire(nullptr));
    PrinterLock::Place dropped = lock.TakePlace();
    PrinterLock::Place abandoned = lock.TakePlace();
    PrinterLock::Place last = lock.TakePlace();
    dropped.Leave();
    EXPECT_FALSE(lock.Acquire(abandoned, [] { return true; }));
    EXPECT_FALSE(abandoned);
    lock.Unlock();
    { PrinterLock::Place forgotten = lock.TakePlace(); }
    PrinterLockHolder holder;
    EXPECT_TRUE(holder.Acquire(lock, last, nullptr));
    holder.Release();
    EXPECT_TRUE(lock.Acquire(nullptr)) << "a place that went out of scope left the line";
    lock.Unlock();
}

// A job of several copies keeps its place between them: one who came later does not get in between, and
// gets the printer once the place is given up.
TEST(PrinterLockTest, AKeptPlaceStaysFirstBetweenCopies) {
    PrinterLock lock;
    PrinterLock::Place copies = lock.TakePlace();
    PrinterLock::Place later = lock.TakePlace();
    ASSERT_TRUE(lock.AcquireKeeping(copies, nullptr));
    lock.Unlock();
    EXPECT_TRUE(copies) << "the place is kept";
    EXPECT_FALSE(lock.Acquire(later, [] { return true; })) << "the later place got in between two copies";
    later = lock.TakePlace();
    ASSERT_TRUE(lock.AcquireKeeping(copies, nullptr)) << "the second copy";
    lock.Unlock();
    copies.Leave();
    EXPECT_TRUE(lock.Acquire(later, nullptr));
    lock.Unlock();
}

}  // namespace
