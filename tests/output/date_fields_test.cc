// Date and age fields: date fields shown as month/day/year, birth dates as
// ages against the day of the run, and the texts that are no date.
#include "output/date_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "database/files.h"
#include "output/fixed_clock.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "program_state.h"

namespace {

class DateFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        use_fixed_clock();
    }
    static std::string date(const char* field)
    {
        char out[date_text_size];
        return format_date(field, out);
    }
    static std::string age(const char* text)
    {
        char out[age_text_size];
        return format_age(text, out);
    }
};

TEST_F(DateFields, DateAndAgeOnFirstOfJune1995)
{
    struct { const char* field; const char* date; const char* age; } cases[] = {
        {"45123", "5/3/45", "50"},   {"93045", "2/14/93", "102"}, {"92060", "2/29/92", "103"},
        {"93060", "3/1/93", "102"},  {"00060", "2/29/00", "95"},  {"91001", "1/1/91", "4"},
        {"91365", "12/31/91", "103"},
    };
    for (auto& c : cases) {
        std::string text = date(c.field);
        EXPECT_EQ(text, c.date) << c.field;
        EXPECT_EQ(age(text.c_str()), c.age) << c.field;
    }
    EXPECT_EQ(dates.window_start, 1892);
    EXPECT_EQ(dates.century_threshold, 92);
    EXPECT_EQ(dates.century_base, 1800);
    // The birthday itself already counts; the day before does not.
    EXPECT_EQ(age("6/1/45"), "50");
    EXPECT_EQ(age("6/2/45"), "49");
}

TEST_F(DateFields, AgeOnFifteenthOfMarch2005)
{
    set_today(2005, 3, 15);
    struct { const char* text; const char* age; } cases[] = {
        {"1/1/01", "4"}, {"12/31/01", "103"}, {"1/1/02", "103"}, {"12/31/02", "102"}, {"6/5/99", "5"},
    };
    for (auto& c : cases)
        EXPECT_EQ(age(c.text), c.age) << c.text;
}

TEST_F(DateFields, DayOfYearWalksTheMonthTable)
{
    struct { const char* field; const char* date; } cases[] = {
        {"93001", "1/1/93"},   {"93031", "1/31/93"},  {"93032", "2/1/93"},
        {"92060", "2/29/92"},  {"00060", "2/29/00"},  {"93060", "3/1/93"},
        {"93365", "12/31/93"}, {"92366", "12/31/92"}, {"05001", "1/1/05"},
        {"051", "1/1/05"},     {"05001,X", "1/1/05"},
    };
    for (auto& c : cases)
        EXPECT_EQ(date(c.field), c.date) << c.field;
}

TEST_F(DateFields, FieldsOutsideTheDateFormGiveNoText)
{
    const char* fields[] = {
        "93366", "92367", "93000", "93-5", "93", "9", "", "9X123", "93ABC", "X3001", "931000000000",
    };
    for (const char* field : fields) {
        char out[date_text_size] = "unchanged";
        EXPECT_STREQ(format_date(field, out), "") << field;
    }
}

TEST_F(DateFields, TextsThatAreNoDateGiveNoAge)
{
    const char* texts[] = {"", "5/3", "5/3/", "5/3/45x", "a/b/c", "5/3/145", "5-3-45", "/3/45"};
    for (const char* text : texts) {
        char out[age_text_size] = "xx";
        EXPECT_STREQ(format_age(text, out), "") << text;
    }
}

TEST_F(DateFields, ClockIsReadOnceAndOnlyForAnAge)
{
    date("45123");
    EXPECT_EQ(clock_reads, 0);
    EXPECT_EQ(age("5/3/45"), "50");
    // A new day later in the run does not change the ages.
    set_today(1996, 6, 1);
    EXPECT_EQ(age("5/3/45"), "50");
    EXPECT_EQ(clock_reads, 1);
}

TEST_F(DateFields, UnreadableClockStopsWithAssertionReport)
{
    platform.read_clock = broken_clock;
    char out[age_text_size];
    EXPECT_DEATH(format_age("5/3/45", out), "Assertion `today != -1' failed");
}

}  // namespace
