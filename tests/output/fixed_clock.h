// A clock for the output tests: the program's reads of it are counted, and
// the local day its time turns into is the one the test sets; swapped in
// with use_fixed_clock().
#pragma once

#include <ctime>

#include "platform/platform.h"

inline std::tm fixed_day{};
inline int clock_reads = 0;

inline std::time_t fixed_clock()
{
    ++clock_reads;
    return 801964800;
}
inline std::time_t broken_clock() { return -1; }
inline std::tm fixed_local_date(std::time_t) { return fixed_day; }

// Today for the fixed clock (month and day counted from 1).
inline void set_today(int year, int month, int day)
{
    fixed_day = {};
    fixed_day.tm_year = year - 1900;
    fixed_day.tm_mon = month - 1;
    fixed_day.tm_mday = day;
}

// The fixed clock in the platform table, not read yet, on 1 June 1995.
inline void use_fixed_clock()
{
    platform.read_clock = fixed_clock;
    platform.local_date = fixed_local_date;
    clock_reads = 0;
    set_today(1995, 6, 1);
}
