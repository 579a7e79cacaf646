// Licence file dates: mm/dd/yyyy checked against the calendar and written
// in the record's form.
#include "uls_dates.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "text.h"
#include "uls.h"

namespace {

// mm/dd/yyyy as yyyymmdd and day of the year; -1 when it is not a date.
int parse_date(std::string_view text, int& year, int& day_of_year, std::uint32_t& sortable)
{
    if (text.size() != 10 || text[2] != '/' || text[5] != '/')
        return -1;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!is_digit(text[static_cast<std::size_t>(i)]))
            return -1;
    auto number = [&](std::size_t from, std::size_t digits) {
        int n = 0;
        std::from_chars(text.data() + from, text.data() + from + digits, n);
        return n;
    };
    int month = number(0, 2), day = number(3, 2);
    year = number(6, 4);
    constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1)
        return -1;
    int length = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > length)
        return -1;
    day_of_year = day;
    for (int m = 1; m < month; ++m)
        day_of_year += lengths[m - 1] + (m == 2 && leap ? 1 : 0);
    sortable = static_cast<std::uint32_t>(year * 10000 + month * 100 + day);
    return 0;
}

}  // namespace

int short_date(std::string_view text, char form[8], std::uint32_t& sortable)
{
    int year = 0, day = 0;
    if (parse_date(text, year, day, sortable) != 0)
        return -1;
    std::snprintf(form, 8, "%02d%03d", year % 100, day);
    return 0;
}

void put_date(std::string_view text, char date[5], std::uint32_t* sortable)
{
    char form[8];
    std::uint32_t value = 0;
    bool valid = short_date(text, form, value) == 0;
    std::memset(date, 0, 5);
    if (valid)
        std::memcpy(date, form, 5);
    if (sortable)
        *sortable = valid ? value : 0;
}

std::string date_text(const char date[5])
{
    return date[0] ? std::string(date, 5) : std::string();
}

std::string uls_date(std::string_view text)
{
    char form[8];
    std::uint32_t sortable = 0;
    if (short_date(text, form, sortable) != 0)
        return {};
    return form;
}
