/*
 * Checks when a checkpoint falls due within one copy of a job. For a copy of N lines, the tests
 * expect Due(sent) to be true at line ceil(N × k / 10) for k = 1 to 10, with repeated lines
 * merged, so the last line is due and no stretch exceeds a tenth. One schedule object is asked
 * again for each later copy and must give the same lines each time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/CheckpointSchedule.h"

namespace {

// The lines of one copy after which a checkpoint is due.
std::vector<uint64_t> DueLines(CCheckpointSchedule& schedule, uint64_t lines) {
    // Asks Due once for each line number from 1 to lines, in order, as one copy sends them.
    std::vector<uint64_t> due;
    for (uint64_t sent = 1; sent <= lines; ++sent)
        if (schedule.Due(sent)) due.push_back(sent);
    return due;
}

}  // namespace

TEST(CheckpointScheduleTest, DueAtEachTenthOfACopyAndAtItsLastLine) {
    // For 95 lines, 95 × 3 / 10 = 28.5 rounds up to 29. For 12 lines the first tenth, 1.2, rounds
    // up to 2. For 5 lines the tenths 0.5, 1, 1.5 round up to 1, 1, 2, so each line is due once.
    struct Case {
        uint64_t lines;
        std::vector<uint64_t> due;
    } cases[] = {
        {100, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {95, {10, 19, 29, 38, 48, 57, 67, 76, 86, 95}},
        {5, {1, 2, 3, 4, 5}},
        {1, {1}},
        {12, {2, 3, 4, 5, 6, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        CCheckpointSchedule schedule(c.lines);
        EXPECT_EQ(DueLines(schedule, c.lines), c.due);
    }
}

TEST(CheckpointScheduleTest, NoStretchBetweenCheckpointsExceedsATenthWhateverTheLength) {
    for (uint64_t lines : {7ull, 99ull, 1001ull, 123457ull}) {
        SCOPED_TRACE(lines);
        CCheckpointSchedule schedule(lines);
        const auto due = DueLines(schedule, lines);
        ASSERT_FALSE(due.empty());
        EXPECT_LE(due.size(), CCheckpointSchedule::kSteps);
        EXPECT_EQ(due.back(), lines);
        uint64_t last = 0;
        for (uint64_t d : due) {
            // (lines + 9) / 10 is a tenth rounded up; for 99 lines that is 10.
            EXPECT_LE(d - last, (lines + 9) / 10);
            last = d;
        }
    }
}

TEST(CheckpointScheduleTest, EachCopyStartsAgain) {
    for (uint64_t lines : {1ull, 40ull}) {
        SCOPED_TRACE(lines);
        CCheckpointSchedule schedule(lines);
        const auto first = DueLines(schedule, lines);
        EXPECT_EQ(DueLines(schedule, lines), first) << "second copy";
        EXPECT_EQ(DueLines(schedule, lines), first) << "third copy";
    }
}
