#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/SignalSet.h"

using namespace std::chrono_literals;
using platform::SignalSet;

namespace {

// Runs `body` on a thread of its own: the set blocks its signals in the calling thread for good, and the
// signals the test sends go to that thread only, so the test program's own threads are not touched.
template <typename Body>
void OnOwnThread(Body body) {
    std::thread thread(body);
    thread.join();
}

void SendToThisThread(int signal) {
    ASSERT_EQ(::pthread_kill(::pthread_self(), signal), 0);
}

}  // namespace

TEST(SignalSetTest, ReportsEachTerminationSignalUntilTaken) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        OnOwnThread([signal] {
            SignalSet set = SignalSet::Termination();
            ASSERT_TRUE(set);
            EXPECT_FALSE(set.Wait(0ms));
            EXPECT_EQ(set.Take(), 0);

            SendToThisThread(signal);
            EXPECT_TRUE(set.Wait(5s));
            EXPECT_TRUE(set.Wait(0ms));  // waiting does not consume it
            EXPECT_EQ(set.Take(), signal);
            EXPECT_FALSE(set.Wait(0ms));
            EXPECT_EQ(set.Take(), 0);
        });
    }
}

TEST(SignalSetTest, TakeConsumesEveryPendingSignalOfTheSet) {
    OnOwnThread([] {
        SignalSet set{SIGUSR1, SIGUSR2};
        ASSERT_TRUE(set);
        SendToThisThread(SIGUSR1);
        SendToThisThread(SIGUSR2);
        EXPECT_TRUE(set.Wait(5s));
        const int last = set.Take();
        EXPECT_TRUE(last == SIGUSR1 || last == SIGUSR2) << last;
        EXPECT_FALSE(set.Wait(0ms));
    });
}

TEST(SignalSetTest, SignalsStayBlockedWhenTheSetIsGone) {
    OnOwnThread([] {
        { SignalSet set = SignalSet::Termination(); }
        sigset_t blocked;
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
        EXPECT_EQ(sigismember(&blocked, SIGTERM), 1);
        EXPECT_EQ(sigismember(&blocked, SIGINT), 1);
        // Stays pending, and is dropped with the thread, instead of ending the test program.
        SendToThisThread(SIGTERM);
    });
}
