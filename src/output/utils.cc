// Date and age fields: a date field (two digits of year, then the day of the
// year) shown as month/day/year, and a birth date text turned into an age in
// whole years against the local date of the first age computed in the run.
#include "output/utils.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "text.h"

today_cache dates;

namespace {

constexpr int months = 12;
constexpr int common_year[months] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int leap_year[months] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Years back from the current year at which the two-digit year window of
// birth years starts.
constexpr int window_years = 103;

// Longest number read from a date text; longer runs of digits are no date.
constexpr int max_digits = 6;

// Reads the decimal number at text, as the C library's atoi does (leading
// blanks, an optional sign, digits), into value. Returns 0 when no digit
// stands there or the number is too long to be a day.
int read_day(const char* text, long* value)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    const char* digits = text;
    while (is_digit(*text))
        ++text;
    if (text == digits || text - digits > max_digits)
        return 0;
    long number = 0;
    std::from_chars(digits, text, number);
    *value = negative ? -number : number;
    return 1;
}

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

today_cache day_of(std::time_t now)
{
    std::tm local = platform.local_date(now);
    today_cache day;
    day.today = now;
    day.current_year = local.tm_year + 1900;
    day.current_month = local.tm_mon + 1;
    day.current_day = local.tm_mday;
    day.window_start = day.current_year - window_years;
    day.century_threshold = day.window_start % 100;
    day.century_base = day.window_start / 100 * 100;
    return day;
}

int date_parts(const char* field, int* month, int* day_of_month, int* year)
{
    if (!is_digit(field[0]) || !is_digit(field[1]))
        return 0;
    long day = 0;
    if (!read_day(field + 2, &day) || day < 1)
        return 0;
    const int two_digits = (field[0] - '0') * 10 + (field[1] - '0');
    const int* lengths = two_digits % 4 == 0 ? leap_year : common_year;

    // The walk stops at the first month whose running sum reaches the day;
    // a day beyond the year's length runs off the table and is no date.
    long before = 0;
    for (int m = 0; m < months; ++m) {
        if (before + lengths[m] >= day) {
            *month = m + 1;
            *day_of_month = static_cast<int>(day - before);
            *year = two_digits;
            return 1;
        }
        before += lengths[m];
    }
    return 0;
}

char* put_digits(char* out, int number, int width)
{
    char digits[12];
    char* end = std::to_chars(digits, digits + sizeof digits, number < 0 ? 0 : number).ptr;
    for (std::ptrdiff_t pad = width - (end - digits); pad > 0; --pad)
        *out++ = '0';
    for (const char* d = digits; d < end; ++d)
        *out++ = *d;
    return out;
}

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

int birth_year_of(const today_cache& day, int two_digit_year)
{
    int birth_year = day.century_base + two_digit_year;
    if (two_digit_year < day.century_threshold)
        birth_year += 100;
    return birth_year;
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

int age_on(const today_cache& day, int month, int day_of_month, int year)
{
    int age = day.current_year - birth_year_of(day, year);
    if (day.current_month < month || (day.current_month == month && day.current_day < day_of_month))
        --age;
    // Birth years cover 103 years, so the two-digit year of someone just
    // over 100 also reads as a toddler's; no licensee is that young.
    if (age <= 3)
        age += 100;
    // Only an odd clock can give an age that is not three digits.
    if (age < 0 || age > 999)
        return -1;
    return age;
}
