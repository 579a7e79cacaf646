// Date and age fields: a date field (two digits of year, then the day of the
// year) shown as month/day/year, and a birth date text turned into an age in
// whole years against the local date of the first age computed in the run.
#include "output/date_fields.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "text.h"

today_cache dates;

namespace {

// Longest number read from a date text; longer runs of digits are no date.
constexpr int max_digits = 6;

// Reads an unsigned decimal number at *text and moves past it. Returns 0
// when no digit stands there or the number is too long.
int read_number(const char** text, int* value)
{
    const char* digits = *text;
    while (is_digit(**text))
        ++*text;
    if (*text == digits || *text - digits > max_digits)
        return 0;
    std::from_chars(digits, *text, *value);
    return 1;
}

// The cache is filled from the first age computed and never refreshed, so
// a run that passes midnight keeps measuring against its first day.
void fill_today()
{
    std::time_t now = platform.read_clock();
    if (now == -1) {
        // The report of a failed assertion, written here so that it stands
        // in every build, NDEBUG or not.
        std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__, __LINE__,
                     __func__, "today != -1");
        std::fflush(stderr);
        std::abort();
    }
    dates = day_of(now);
}

}  // namespace

char* format_date(const char* field, char* out)
{
    out[0] = 0;
    int month = 0;
    int day_of_month = 0;
    int year = 0;
    if (!date_parts(field, &month, &day_of_month, &year))
        return out;
    // "%d/%d/%02d": none of the three can be longer than two digits.
    char* end = put_digits(out, month, 1);
    *end++ = '/';
    end = put_digits(end, day_of_month, 1);
    *end++ = '/';
    end = put_digits(end, year, 2);
    *end = 0;
    return out;
}

char* format_age(const char* date_text, char* out)
{
    if (dates.today == 0)
        fill_today();
    return format_age_on(dates, date_text, out);
}

char* format_age_on(const today_cache& day, const char* date_text, char* out)
{
    out[0] = 0;

    // Only the month/day/year text that format_date writes is a date here.
    int month = 0;
    int day_of_month = 0;
    int year = 0;
    const char* p = date_text;
    if (!read_number(&p, &month) || *p++ != '/' || !read_number(&p, &day_of_month) || *p++ != '/' ||
        !read_number(&p, &year) || *p != 0 || year > 99)
        return out;
    int age = age_on(day, month, day_of_month, year);
    if (age >= 0)
        *put_digits(out, age, 1) = 0;
    return out;
}

