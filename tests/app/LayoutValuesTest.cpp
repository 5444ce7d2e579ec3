// The layout values refuse what their readers cannot use.

#include <gtest/gtest.h>

#include "app/LayoutValues.h"

// Copies must be at least 1 and vertical spacing at least 0, while horizontal spacing takes
// negatives; each case starts from new values 2, 3, 4, 5 so that a refusal shows as the old value
// kept.
TEST(LayoutValuesTest, RefusesWhatTheReadersCannotUseAndKeepsThePreviousValue) {
    struct Case {
        CLayoutValues::Value value;
        int32_t n;
        bool accepted;
    } cases[] = {
        {CLayoutValues::X_COPIES, 0, false},   {CLayoutValues::X_COPIES, 1, true},
        {CLayoutValues::Y_COPIES, -3, false},  {CLayoutValues::Y_COPIES, 7, true},
        {CLayoutValues::Y_SPACING, -1, false}, {CLayoutValues::Y_SPACING, 0, true},
        {CLayoutValues::X_SPACING, -4, true},  {CLayoutValues::X_SPACING, 100, true},
    };
    for (const auto& c : cases) {
        CLayoutValues values(2, 3, 4, 5);
        const int32_t before = values.Get(c.value);
        const auto refusal = values.Set(c.value, c.n);
        // Set returns a refusal that tests false when the value is accepted.
        EXPECT_EQ(!refusal, c.accepted) << c.value << " " << c.n;
        EXPECT_EQ(values.Get(c.value), c.accepted ? c.n : before);
    }
}
