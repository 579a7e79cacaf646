// Record JSON's dates and ages, written without the C library's formatted
// printing: every field of the date form, the odd ones around it, and days
// of ordinary and odd clocks give the texts that printf and scanf gave.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "output/date_fields.h"
#include "record_json.h"

namespace {

// The texts as they were written through printf and read back through
// scanf, field by field.
std::string printed_date(const char* field, int birth, const today_cache& day, int iso)
{
    int month = 0;
    int day_of_month = 0;
    int year = 0;
    char text[date_text_size];
    format_date(field, text);
    if (!text[0] || std::sscanf(text, "%d/%d/%d", &month, &day_of_month, &year) != 3)
        return "";
    int full = birth ? birth_year_of(day, year) : licence_year(day.current_year, year);
    char out[16];
    if (iso)
        std::snprintf(out, sizeof out, "%04d-%02d-%02d", full, month, day_of_month);
    else
        std::snprintf(out, sizeof out, "%02d/%02d/%04d", month, day_of_month, full);
    return out;
}

std::string printed_short_date(const char* field)
{
    int month = 0;
    int day_of_month = 0;
    int year = 0;
    if (!date_parts(field, &month, &day_of_month, &year))
        return "";
    char out[date_text_size];
    std::snprintf(out, sizeof out, "%d/%d/%02d", month, day_of_month, year);
    return out;
}

today_cache day_in(int year, int month, int day_of_month)
{
    today_cache day;
    day.today = 1;
    day.current_year = year;
    day.current_month = month;
    day.current_day = day_of_month;
    day.window_start = year - 103;
    day.century_threshold = day.window_start % 100;
    day.century_base = day.window_start / 100 * 100;
    return day;
}

TEST(RecordDates, WrittenAsPrintfWroteThem)
{
    std::vector<std::string> fields;
    // Every year, with the days at the ends of the months of common and
    // leap years, and past the year's end.
    const int edge_days[] = {0,   1,   2,   30,  31,  32,  58,  59,  60,  61,  90,  91,
                             120, 121, 151, 152, 181, 182, 212, 213, 243, 244, 273, 274,
                             304, 305, 334, 335, 365, 366, 367, 999};
    for (int year = 0; year < 100; ++year)
        for (int day : edge_days) {
            char field[8];
            std::snprintf(field, sizeof field, "%02d%03d", year, day);
            fields.push_back(field);
        }
    for (const char* odd : {"", "9", "93", "931", "93-5", "93+5", " 9301", "93 045", "9X123",
                            "X3001", "93045,X", "930000045", "931000000", "9312345678901"})
        fields.push_back(odd);
    const today_cache days[] = {day_in(2026, 12, 25), day_in(1995, 6, 1), day_in(2005, 3, 15),
                                day_in(2099, 1, 1),   day_in(9995, 7, 4), day_in(12, 2, 29),
                                day_in(-50, 1, 1),    day_in(123456, 1, 1)};
    for (const today_cache& day : days) {
        for (const std::string& field : fields) {
            SCOPED_TRACE(field + " in " + std::to_string(day.current_year));
            for (int birth : {0, 1})
                for (int iso : {0, 1})
                    ASSERT_EQ(date_of(field.c_str(), birth, day, iso),
                              printed_date(field.c_str(), birth, day, iso));
            char text[date_text_size];
            ASSERT_EQ(format_date(field.c_str(), text), printed_short_date(field.c_str()));
        }
    }
}

TEST(RecordDates, AgesAsPrintfWroteThem)
{
    const today_cache days[] = {day_in(2026, 12, 25), day_in(1995, 6, 1), day_in(3000, 1, 1),
                                day_in(-5, 1, 1)};
    for (const today_cache& day : days)
        for (int year = 0; year < 100; ++year)
            for (int month : {1, 2, 6, 12})
                for (int day_of_month : {1, 15, 24, 25, 26, 31}) {
                    char text[date_text_size];
                    std::snprintf(text, sizeof text, "%d/%d/%02d", month, day_of_month, year);
                    int age = age_on(day, month, day_of_month, year);
                    std::string expected;
                    if (age >= 0) {
                        char printed[age_text_size];
                        std::snprintf(printed, sizeof printed, "%d", age);
                        expected = printed;
                    }
                    char out[age_text_size];
                    ASSERT_EQ(format_age_on(day, text, out), expected) << text;
                    ASSERT_TRUE(age < 0 || (age >= 4 && age <= 999)) << text;
                }
}

}  // namespace
