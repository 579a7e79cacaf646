// Record dates: a date field read into its parts, the day of a clock
// reading, and the century windows of birth and licence years.
#include "database/record_dates.h"

#include <charconv>
#include <cstddef>

#include "platform/platform.h"
#include "text.h"

namespace {

constexpr int months = 12;
constexpr int common_year[months] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int leap_year[months] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Years back from the current year at which the two-digit year window of
// birth years starts.
constexpr int window_years = 103;

// Licence and expiry dates: the 100 years that end ten years after the
// current one.
constexpr int licence_years_ahead = 10;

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

int birth_year_of(const today_cache& day, int two_digit_year)
{
    int birth_year = day.century_base + two_digit_year;
    if (two_digit_year < day.century_threshold)
        birth_year += 100;
    return birth_year;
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

int licence_year(int current_year, int two_digit_year)
{
    int last = current_year + licence_years_ahead;
    int year = last / 100 * 100 + two_digit_year;
    return year > last ? year - 100 : year;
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
