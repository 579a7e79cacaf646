// The order of the daily archives after the weekly one.
#include "plan.h"

#include <algorithm>

const char* const daily_names[week_days] = {"l_am_sun.zip", "l_am_mon.zip", "l_am_tue.zip",
                                            "l_am_wed.zip", "l_am_thu.zip", "l_am_fri.zip",
                                            "l_am_sat.zip"};

daily_plan plan_dailies(long long weekly, const long long (&published)[week_days])
{
    daily_plan plan;
    std::vector<int> newer;
    for (int day = 0; day < week_days; ++day)
        if (published[day] > weekly)
            newer.push_back(day);
    std::stable_sort(newer.begin(), newer.end(),
                     [&](int a, int b) { return published[a] < published[b]; });
    // Invariant: plan.days are the days after the weekly, one after
    // another, each published after the one before.
    for (int day : newer) {
        if (published[day] - weekly > longest_week) {
            plan.held = std::string(daily_names[day]) +
                        " is more than a week newer than the weekly archive, so days between them "
                        "may have been replaced unread; the dailies from it on wait for the next "
                        "weekly archive";
            break;
        }
        if (!plan.days.empty() && day != (plan.days.back() + 1) % week_days) {
            int missing = (plan.days.back() + 1) % week_days;
            plan.held = std::string(daily_names[missing]) +
                        " is not newer than the weekly archive while " + daily_names[day] +
                        " is: the dailies from " + daily_names[missing] + " on wait for it";
            break;
        }
        plan.days.push_back(day);
    }
    return plan;
}
