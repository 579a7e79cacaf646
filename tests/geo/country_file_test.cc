// The country file: the entity of the published cases of its convention
// from the installed file, its overrides and exact callsigns, WAE entities,
// and the errors of a file that cannot be read, each naming file and line.
#include "country_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "adif_entities.h"

namespace {

// The installed country file, read once for the tests that need it.
const country_table* installed_table()
{
    static country_table table;
    static bool read = false;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string error;
        read = read_country_file(default_country_file, table, error) == country_file_result::read;
        if (!read)
            std::fprintf(stderr, "%s\n", error.c_str());
    }
    return read ? &table : nullptr;
}

#define NEED_INSTALLED_TABLE(table)                                                      \
    const country_table* table = installed_table();                                      \
    if (!table) {                                                                        \
        if (std::getenv("CI") && std::strcmp(std::getenv("CI"), "true") == 0 && !is_windows) \
            FAIL() << default_country_file << " is not installed (package hamradio-files)"; \
        GTEST_SKIP() << default_country_file << " is not installed (package hamradio-files)"; \
    }

#ifdef _WIN32
constexpr bool is_windows = true;
#else
constexpr bool is_windows = false;
#endif

TEST(CountryFile, PublishedCasesOfTheConvention)
{
    NEED_INSTALLED_TABLE(table);
    EXPECT_FALSE(table->version.empty());
    struct {
        const char* call;
        const char* entity;   // the file's name; null for none
        int adif;
    } cases[] = {
        {"VE3EY/VP9", "Bermuda", 64},
        {"VP2MDG", "Montserrat", 96},
        {"VP2EY", "Anguilla", 12},
        {"VP2V/AA7V", "British Virgin Islands", 65},
        {"W8LR/R", "United States of America", 291},
        {"SO1FH", "Poland", 269},
        {"KZ1H/PP", "Brazil", 108},
        {"K1KW/AM", nullptr, 0},
        {"K1KW/MM", nullptr, 0},
        {"TF/DL2NWK/P", "Iceland", 242},
        {"TF/DL2NWK/M", "Iceland", 242},
        {"TF/DL2NWK/MM", nullptr, 0},
        {"OZ1ALS/A", "Denmark", 221},
        {"2M0SQL/P", "Scotland", 279},
        {"FT8WW", "Crozet Island", 41},
        {"OH/DJ1YFK", "Finland", 224},
        {"RV0AL/0/P", "Asiatic Russia", 15},
        {"N6TR/7", "United States of America", 291},
        {"KG4AB", "Guantanamo Bay", 105},
        {"M/DJ1AA", "England", 223},
        {"KH7K/W1QZH", "Kure Island", 138},
    };
    for (const auto& c : cases) {
        entity_match match = resolve_call(*table, c.call);
        if (!c.entity) {
            EXPECT_EQ(match.entity, nullptr) << c.call << " gave " << match.entity->name;
            continue;
        }
        ASSERT_NE(match.entity, nullptr) << c.call;
        EXPECT_EQ(match.dxcc->name, c.entity) << c.call;
        EXPECT_EQ(match.dxcc->adif, c.adif) << c.call;
        EXPECT_NE(adif_entity_name(match.dxcc->adif), nullptr) << c.call;
    }
    EXPECT_EQ(read_call_parts("KH7K/W1QZH").home, "W1QZH");
}

TEST(CountryFile, ExactCallsAndZoneOverridesOfTheInstalledFile)
{
    NEED_INSTALLED_TABLE(table);
    // Lines of the installed file: an exact callsign of another entity's
    // block, the zones that a prefix of a large entity overrides, the signs
    // of a position east and south.
    struct {
        const char* call;
        const char* entity;
        int cq;
        int itu;
        const char* matched;
        bool exact;
    } cases[] = {
        {"KG4AC", "Guantanamo Bay", 8, 11, "=KG4AC", true},
        {"W1AW/KG4", "Guantanamo Bay", 8, 11, "=W1AW/KG4", true},
        {"3D2AG/P", "Rotuma Island", 32, 56, "=3D2AG/P", true},
        {"N2NL/MM", "United States of America", 7, 8, "=N2NL/MM", true},
        {"K0ABC", "United States of America", 4, 7, "K0", false},
        {"W1ABC", "United States of America", 5, 8, "W", false},
        {"7O2A", "Yemen", 37, 48, "=7O2A", true},
        {"VK9XX", "Christmas Island", 29, 54, "VK9X", false},
    };
    for (const auto& c : cases) {
        entity_match match = resolve_call(*table, c.call);
        ASSERT_NE(match.entity, nullptr) << c.call;
        EXPECT_EQ(match.entity->name, c.entity) << c.call;
        EXPECT_EQ(match.cq, c.cq) << c.call;
        EXPECT_EQ(match.itu, c.itu) << c.call;
        EXPECT_EQ(match.matched, c.matched) << c.call;
        EXPECT_EQ(match.exact, c.exact) << c.call;
    }
    // North and east positive; the offset as UTC-5 is -5.
    entity_match usa = resolve_call(*table, "W1AW");
    EXPECT_GT(usa.latitude, 0);
    EXPECT_LT(usa.longitude, 0);
    EXPECT_EQ(usa.utc_offset, -5);
    entity_match fiji = resolve_call(*table, "3D2AB");
    EXPECT_LT(fiji.latitude, 0);
    EXPECT_GT(fiji.longitude, 170);
    EXPECT_EQ(fiji.utc_offset, 12);
    EXPECT_STREQ(fiji.continent, "OC");
}

TEST(CountryFile, WaeEntityCountsAsItsDxccParent)
{
    NEED_INSTALLED_TABLE(table);
    entity_match sicily = resolve_call(*table, "IT9ABC");
    ASSERT_NE(sicily.entity, nullptr);
    EXPECT_EQ(sicily.entity->name, "Sicily");
    EXPECT_TRUE(sicily.entity->wae_only);
    EXPECT_EQ(sicily.dxcc->name, "Italy");
    EXPECT_EQ(sicily.dxcc->adif, 248);
    EXPECT_FALSE(sicily.dxcc->wae_only);
}

// A small file of two entities, with every kind of override.
constexpr const char* small_dat =
    "Testland:                 05:  08:  NA:   37.60:    91.87:     5.0:  K:\n"
    "    K,N(4)[7],=W1AW/KG4(9)[12]{SA}<10.5/-20.25>~-3.5~,\n"
    "    W;\r\n"
    "\n"
    "Isle of Test:             14:  27:  EU:   60.50:     1.50:     0.0:  *GM/s:\n"
    "    =VER20240102,=GB2T;\n";
constexpr const char* small_csv =
    "K,Testland,291,NA,5,8,37.60,-91.87,-5.0,K N(4)[7] W;\n"
    "*GM/s,Isle of Test,279,EU,14,27,60.50,1.50,0.0,=GB2T;\n";

TEST(CountryFile, OverridesOfAnAliasWinOverItsEntity)
{
    country_table table;
    std::string error;
    ASSERT_EQ(parse_country_file(small_dat, "t.dat", small_csv, "t.csv", table, error),
              country_file_result::read)
        << error;
    EXPECT_EQ(table.version, "20240102");
    EXPECT_EQ(table.entities.size(), 2u);
    entity_match plain = resolve_call(table, "K1ABC");
    EXPECT_EQ(plain.cq, 5);
    EXPECT_DOUBLE_EQ(plain.longitude, -91.87);
    EXPECT_EQ(plain.utc_offset, -5);
    entity_match zoned = resolve_call(table, "N1ABC");
    EXPECT_EQ(zoned.cq, 4);
    EXPECT_EQ(zoned.itu, 7);
    entity_match exact = resolve_call(table, "w1aw/kg4");
    EXPECT_EQ(exact.cq, 9);
    EXPECT_EQ(exact.itu, 12);
    EXPECT_STREQ(exact.continent, "SA");
    EXPECT_DOUBLE_EQ(exact.latitude, 10.5);
    EXPECT_DOUBLE_EQ(exact.longitude, 20.25);
    EXPECT_DOUBLE_EQ(exact.utc_offset, 3.5);
    EXPECT_EQ(exact.matched, "=W1AW/KG4");
    // An exact callsign with designators that keep its entity.
    entity_match portable = resolve_call(table, "GB2T/P");
    ASSERT_NE(portable.entity, nullptr);
    EXPECT_EQ(portable.entity->name, "Isle of Test");
    EXPECT_EQ(portable.dxcc, portable.entity);   // no DXCC parent in this file
    EXPECT_EQ(resolve_call(table, "DL1ABC").entity, nullptr);
    EXPECT_EQ(resolve_call(table, "").entity, nullptr);
    EXPECT_GT(country_table_bytes(table), 0u);
}

TEST(CountryFile, MalformedFilesNameTheirFileAndLine)
{
    const std::string good_header = "Testland: 05: 08: NA: 37.60: 91.87: 5.0: K:\n";
    struct {
        std::string dat;
        const char* error;
    } cases[] = {
        {"Testland: 05: 08: NA: 37.60: 91.87: 5.0\n    K;\n",
         "t.dat:1: an entity's line needs eight fields, each ended by ':'"},
        {"Testland: 45: 08: NA: 37.60: 91.87: 5.0: K:\n    K;\n",
         "t.dat:1: the CQ zone '45' is not a number from 1 to 40"},
        {"Testland: 05: 08: XX: 37.60: 91.87: 5.0: K:\n    K;\n",
         "t.dat:1: the continent 'XX' is none of AF AN AS EU NA OC SA"},
        {"Testland: 05: 08: NA: north: 91.87: 5.0: K:\n    K;\n",
         "t.dat:1: the latitude 'north' is not a number of degrees from -90 to 90"},
        {good_header + "    K,\n", "t.dat:1: the aliases of Testland are not ended by ';'"},
        {good_header + "    K,\n    W\n", "t.dat:3: the alias W is not followed by ',' or ';'"},
        {good_header + "    K,\nNext: 05: 08: NA: 37.60: 91.87: 5.0: K:\n    W;\n",
         "t.dat:1: the aliases of Testland are not ended by ';'"},
        {good_header + "    K,,W;\n", "t.dat:2: an empty alias of Testland"},
        {good_header + "    K,W(41);\n", "t.dat:2: the override '(41)' of the alias W is out of its range"},
        {good_header + "    K,W(5;\n",
         "t.dat:2: '(5' after the alias W is no override: (CQ zone) [ITU zone] "
         "<latitude/longitude> {continent} ~offset~"},
        {good_header + "    K,w1;\n", "t.dat:2: 'w1' is not a prefix or a callsign"},
        // Exact callsigns that no lookup could meet.
        {good_header + "    K,=/GB2T;\n", "t.dat:2: '=/GB2T' is not a callsign"},
        {good_header + "    K,=GB2T/;\n", "t.dat:2: '=GB2T/' is not a callsign"},
        {good_header + "    K,=GB//2T;\n", "t.dat:2: '=GB//2T' is not a callsign"},
        {good_header + "    K; W;\n", "t.dat:2: text after the ';' that ends the aliases of Testland"},
        {"    K;\n", "t.dat:1: an alias line outside an entity (an entity's line begins at the margin)"},
        {"Nowhere: 05: 08: NA: 37.60: 91.87: 5.0: ZZ:\n    ZZ;\n",
         "t.csv: no line for the entity Nowhere (ZZ) of t.dat:1"},
        {"\n\n", "t.dat: holds no entity"},
    };
    for (const auto& c : cases) {
        country_table table;
        table.version = "kept";
        std::string error;
        EXPECT_EQ(parse_country_file(c.dat, "t.dat", small_csv, "t.csv", table, error),
                  country_file_result::malformed)
            << c.dat;
        EXPECT_EQ(error, c.error) << c.dat;
        EXPECT_EQ(table.version, "kept") << c.dat;   // a bad file leaves the table as it was
    }
    country_table table;
    std::string error;
    EXPECT_EQ(parse_country_file(small_dat, "t.dat", "K,Testland\n", "t.csv", table, error),
              country_file_result::malformed);
    EXPECT_EQ(error, "t.csv:1: a line needs ten fields, the primary prefix first and the entity number third");
}

TEST(CountryFile, MissingFileIsNamed)
{
    country_table table;
    std::string error;
    EXPECT_EQ(read_country_file("/nonexistent/cty.dat", table, error), country_file_result::missing);
    EXPECT_EQ(error.rfind("cannot read /nonexistent/cty.dat: ", 0), 0u) << error;
    EXPECT_EQ(csv_beside("/usr/share/hamradio-files/cty.dat"), "/usr/share/hamradio-files/cty.csv");
    EXPECT_EQ(csv_beside("dir.d/cty"), "dir.d/cty.csv");
}

TEST(AdifEntities, NamesByNumber)
{
    EXPECT_STREQ(adif_entity_name(291), "UNITED STATES OF AMERICA");
    EXPECT_STREQ(adif_entity_name(1), "CANADA");
    EXPECT_STREQ(adif_entity_name(522), "REPUBLIC OF KOSOVO");
    EXPECT_EQ(adif_entity_name(0), nullptr);
    EXPECT_EQ(adif_entity_name(-1), nullptr);
    EXPECT_EQ(adif_entity_name(523), nullptr);
}

}  // namespace
