// Date and age fields: two digits of year and the day of the year shown as
// month/day/year, and a birth date as an age against the day of the run.
#pragma once

#include "database/record_dates.h"

constexpr int date_text_size = 16;
constexpr int age_text_size = 4;

extern today_cache dates;

// Writes the date text of a date field into out (date_text_size bytes);
// an empty text when the field holds no date.
char* format_date(const char* field, char* out);

// Writes the age of a birth date text into out (age_text_size bytes);
// an empty text when the text is not a date.
char* format_age(const char* date_text, char* out);

// format_age against a given day instead of the run's first one; it keeps
// nothing, so threads may call it at once (kavd).
char* format_age_on(const today_cache& day, const char* date_text, char* out);
