// Record dates: a record's date field (two digits of year, then the day of
// the year) read into month, day and year; the day of a clock reading; and
// the century windows of birth years and of licence years. Every front end
// reads the dates of a record through these.
#pragma once

#include <ctime>

struct today_cache {
    std::time_t today = 0;      // 0 while the cache is empty
    int current_year = 0;
    int current_month = 0;
    int current_day = 0;
    int window_start = 0;
    int century_threshold = 0;
    int century_base = 0;
};

// The today cache of a clock reading.
today_cache day_of(std::time_t now);

// The month, day and two-digit year of a date field: 1 with them, 0 when
// the field holds no date.
int date_parts(const char* field, int* month, int* day_of_month, int* year);

// The full birth year of a two-digit year against day: the one year from
// the window start to 99 years after it that ends in those digits.
int birth_year_of(const today_cache& day, int two_digit_year);

// The age of a birth date of those parts (a two-digit year) against day, as
// a number; -1 where the clock is too odd to give one.
int age_on(const today_cache& day, int month, int day_of_month, int year);

// The full year of a licence or expiry date's two digits: within the 100
// years that end ten years after current_year (a licence runs ten years).
int licence_year(int current_year, int two_digit_year);

// Appends the decimal digits of a number that is not negative to out, at
// least width of them (zeros in front), as "%0*d" writes it; returns the
// end of what was written (at most 11 characters).
char* put_digits(char* out, int number, int width);
