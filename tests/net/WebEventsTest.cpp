// The event stream: what a printing thread posts comes out in order, progress at most a few times a
// second, and a listener that comes back with the last id it saw gets the rest or is told it missed some.

#include <gtest/gtest.h>

#include <thread>

#include "engine/PrintJob.h"
#include "net/WebEvents.h"

namespace {

std::vector<std::string> Types(const CWebEvents::Batch& batch) {
    std::vector<std::string> types;
    for (const auto& e : batch.events) types.push_back(e.type);
    return types;
}

}  // namespace

TEST(WebEventsTest, StatesComeOutInOrderAndProgressIsThinned) {
    CWebEvents events;
    auto job = std::make_shared<CPrintJob>("/jobs/a.prn", 1, JobSource::HotFolder);
    job->SetId(7);
    JobArrival arrival;
    arrival.name = "/jobs/a.prn";
    events.JobArrived(arrival, 7);
    ASSERT_TRUE(job->BeginCopy(1));
    events.JobChanged(job, 1);
    // A burst of progress inside the thinning interval: one event at most.
    for (int p = 1; p <= 50; ++p) {
        job->SetProgress(p);
        events.JobChanged(job, 1);
    }
    job->SetStatus(JOB_OUTPUT_END);
    events.JobChanged(job, 1);
    const auto batch = events.WaitAfter(0, std::chrono::milliseconds(0));
    EXPECT_EQ(Types(batch), (std::vector<std::string>{"arrived", "state", "ended"}));
    EXPECT_NE(batch.events.back().data.find("\"state\": \"printed\""), std::string::npos)
        << batch.events.back().data;
    EXPECT_NE(batch.events.back().data.find("\"id\": 7"), std::string::npos);
    EXPECT_FALSE(batch.missed);
}

TEST(WebEventsTest, AReturningListenerGetsWhatIsStillHeldOrHearsItMissedSome) {
    CWebEvents events;
    for (size_t i = 0; i < CWebEvents::kKept + 10; ++i) events.QueueChanged();
    const uint64_t last = events.LastId();
    const auto recent = events.WaitAfter(last - 3, std::chrono::milliseconds(0));
    EXPECT_EQ(recent.events.size(), 3u);
    EXPECT_FALSE(recent.missed);
    const auto old = events.WaitAfter(2, std::chrono::milliseconds(0));
    EXPECT_TRUE(old.missed);
    EXPECT_EQ(old.events.size(), CWebEvents::kKept);
    // An id of an earlier run of the service: all of this run, and told it missed the rest.
    const auto earlier = events.WaitAfter(last + 100, std::chrono::milliseconds(0));
    EXPECT_TRUE(earlier.missed);
}

TEST(WebEventsTest, AWaitingListenerWakesForAPostAndForTheStop) {
    CWebEvents events;
    CWebEvents::Batch got;
    std::thread listener([&] { got = events.WaitAfter(0, std::chrono::minutes(1)); });
    events.Message("the printer library failed");
    listener.join();
    ASSERT_EQ(got.events.size(), 1u);
    EXPECT_EQ(got.events[0].type, "message");
    std::thread stopped([&] { got = events.WaitAfter(events.LastId(), std::chrono::minutes(1)); });
    events.Stop();
    stopped.join();
    EXPECT_TRUE(got.stopped);
}
