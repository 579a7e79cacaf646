// The order of the daily archives after the weekly one, and the days held
// back by one that is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan.h"

namespace {

constexpr long long day = 24 * 60 * 60;
constexpr long long sunday = 1798848000;

}  // namespace

TEST(DailyPlan, NewerDaysInTheirOrderAndGapsHoldBackTheRest)
{
    // published: seconds after the weekly of each day's archive (Sunday
    // first); negative ones are older than the weekly.
    struct {
        const char* what;
        long long after[week_days];
        std::vector<int> days;
        std::string held;
    } cases[] = {
        {"none newer", {-6 * day, -5 * day, -4 * day, -3 * day, -2 * day, -day, -1}, {}, ""},
        {"Monday to Wednesday", {-6 * day, day, 2 * day, 3 * day, -3 * day, -2 * day, -day}, {1, 2, 3}, ""},
        {"a week from Saturday round to Friday",
         {2 * day, 3 * day, 4 * day, 5 * day, 6 * day, 7 * day, day}, {6, 0, 1, 2, 3, 4, 5}, ""},
        {"Tuesday missing",
         {-6 * day, day, -4 * day, 3 * day, 4 * day, -2 * day, -day},
         {1},
         "l_am_tue.zip is not newer than the weekly archive while l_am_wed.zip is: the dailies from "
         "l_am_tue.zip on wait for it"},
        {"published out of their order",
         {-6 * day, 2 * day, day, 3 * day, -3 * day, -2 * day, -day},
         {2},
         "l_am_wed.zip is not newer than the weekly archive while l_am_mon.zip is: the dailies from "
         "l_am_wed.zip on wait for it"},
        {"more than a week after the weekly",
         {-6 * day, day, 2 * day, 9 * day, -3 * day, -2 * day, -day},
         {1, 2},
         "l_am_wed.zip is more than a week newer than the weekly archive, so days between them may "
         "have been replaced unread; the dailies from it on wait for the next weekly archive"},
    };
    for (auto& c : cases) {
        long long published[week_days];
        for (int i = 0; i < week_days; ++i)
            published[i] = sunday + c.after[i];
        daily_plan plan = plan_dailies(sunday, published);
        EXPECT_EQ(plan.days, c.days) << c.what;
        EXPECT_EQ(plan.held, c.held) << c.what;
    }
}
