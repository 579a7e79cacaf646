// The country of a record's state field: the entities that count apart
// from the United States, the states themselves, and fields of no country.
#include "countries.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Countries, EntitiesOfStateFields)
{
    // The lower-case "tx" shows that case does not matter. Alaska and Hawaii have numbers of their
    // own, although they are states.
    struct {
        const char* state;
        const char* name;
        int dxcc;
        const char* continent;
    } cases[] = {
        {"CT", "United States", 291, "NA"}, {"DC", "United States", 291, "NA"},
        {"WY", "United States", 291, "NA"}, {"tx", "United States", 291, "NA"},
        {"AK", "Alaska", 6, "NA"},          {"HI", "Hawaii", 110, "OC"},
        {"PR", "Puerto Rico", 202, "NA"},   {"VI", "US Virgin Islands", 285, "NA"},
        {"GU", "Guam", 103, "OC"},          {"AS", "American Samoa", 9, "OC"},
        {"MP", "Northern Mariana Islands", 166, "OC"},
    };
    for (auto& c : cases) {
        const country* found = country_of_state(c.state);
        // ASSERT and not EXPECT, because the lines below read through the pointer and a null has
        // to end the test first.
        ASSERT_NE(found, nullptr) << c.state;
        EXPECT_STREQ(found->name, c.name) << c.state;
        EXPECT_EQ(found->dxcc, c.dxcc) << c.state;
        EXPECT_STREQ(found->continent, c.continent) << c.state;
    }
}

TEST(Countries, FiftyStatesAndDistrictAreTheUnitedStates)
{
    const char* states =
        "AL AK AZ AR CA CO CT DE DC FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV "
        "NH NJ NM NY NC ND OH OK OR PA RI SC SD TN TX UT VT VA WA WV WI WY";
    int united = 0;
    // Each step goes over two letters and the blank. The last code has no blank after it, so the
    // step is 2 and lands on the terminating zero, where 3 would pass it.
    for (const char* p = states; *p; p += p[2] ? 3 : 2) {
        const country* found = country_of_state(std::string(p, 2));
        ASSERT_NE(found, nullptr) << std::string(p, 2);
        // The comparison adds 1 or 0. The list has 51 codes, and two of them carry other numbers,
        // which leaves 49.
        united += found->dxcc == 291;
    }
    EXPECT_EQ(united, 49);   // all but Alaska and Hawaii
}

TEST(Countries, ProvincesAndTerritoriesAreCanada)
{
    const char* provinces = "AB BC MB NB NL NS NT NU ON PE QC SK YT on qc";
    int found_count = 0;
    for (const char* p = provinces; *p; p += p[2] ? 3 : 2) {
        const country* found = country_of_state(std::string(p, 2));
        ASSERT_NE(found, nullptr) << std::string(p, 2);
        EXPECT_STREQ(found->name, "Canada") << std::string(p, 2);
        EXPECT_EQ(found->dxcc, 1) << std::string(p, 2);
        EXPECT_STREQ(found->continent, "NA") << std::string(p, 2);
        ++found_count;
    }
    // 13 codes in capitals and two again in lower case. The count shows that the loop went through
    // the whole string.
    EXPECT_EQ(found_count, 15);
}

TEST(Countries, FieldsOfNoCountry)
{
    // Fields that are too short, too long, padded or made of digits, and pairs of letters that
    // belong to no entity.
    for (const char* state : {"", "A", "AE", "AP", "ZZ", "CAL", "C ", "12"})
        EXPECT_EQ(country_of_state(state), nullptr) << '"' << state << '"';
}

}  // namespace
