// Date and age fields: two digits of year and the day of the year shown as
// month/day/year, and a birth date as an age against the day of the run.
#pragma once

#include <ctime>

constexpr int date_text_size = 16;
constexpr int age_text_size = 4;

struct today_cache {
    std::time_t today = 0;      // 0 while the cache is empty
    int current_year = 0;
    int current_month = 0;
    int current_day = 0;
    int window_start = 0;
    int century_threshold = 0;
    int century_base = 0;
};
extern today_cache dates;

// Writes the date text of a date field into out (date_text_size bytes);
// an empty text when the field holds no date.
char* format_date(const char* field, char* out);

// The month, day and two-digit year that format_date shows for a field: 1
// with them, 0 when the field holds no date.
int date_parts(const char* field, int* month, int* day_of_month, int* year);

// Writes the age of a birth date text into out (age_text_size bytes);
// an empty text when the text is not a date.
char* format_age(const char* date_text, char* out);

// The today cache of a clock reading.
today_cache day_of(std::time_t now);

// The full birth year of a two-digit year against day: the one year from
// the window start to 99 years after it that ends in those digits.
int birth_year_of(const today_cache& day, int two_digit_year);

// format_age against a given day instead of the run's first one; it keeps
// nothing, so threads may call it at once (kavd).
char* format_age_on(const today_cache& day, const char* date_text, char* out);

// The age that format_age_on gives for a date of those parts (a two-digit
// year), as a number; -1 where it gives no text.
int age_on(const today_cache& day, int month, int day_of_month, int year);

// Appends the decimal digits of a number that is not negative to out, at
// least width of them (zeros in front), as "%0*d" writes it; returns the
// end of what was written (at most 11 characters).
char* put_digits(char* out, int number, int width);
