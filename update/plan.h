// Which daily archives follow the weekly one: those published after it, in
// the order they were published, as long as they are the days one after
// another. A day missing between them (its archive still last week's while
// a later day's is new) holds back the days after it, so that no day's
// changes are skipped.
#pragma once

#include <string>
#include <vector>

// The daily archives by their day, Sunday first.
constexpr int week_days = 7;
extern const char* const daily_names[week_days];

// Dailies newer than the weekly by more than this may have replaced, under
// the same names, days that were never applied.
constexpr long long longest_week = 8LL * 24 * 60 * 60;

struct daily_plan {
    std::vector<int> days;   // to apply after the weekly, in order (0 Sunday)
    std::string held;        // empty, or why later days are held back
};

// published: seconds since 1970 of the weekly and of each day's archive.
daily_plan plan_dailies(long long weekly, const long long (&published)[week_days]);
