// Logged callsigns: the home callsign of each portable form and where the
// form says the station worked from; the entities of prefixes and states.
#include "portable.h"

#include <gtest/gtest.h>

namespace {

TEST(LoggedCall, HomeCallsignAndPlaceOfEachForm)
{
    struct {
        const char* logged;
        const char* home;
        station_place place;
        const char* prefix;
    } cases[] = {
        {"w1aw", "W1AW", at_home, ""},
        {" W1AW  ", "W1AW", at_home, ""},
        {"W1AW/QRP", "W1AW", at_home, ""},
        {"W1AW/P", "W1AW", away_same_entity, ""},
        {"W1AW/M", "W1AW", away_same_entity, ""},
        {"W1AW/QRP/P", "W1AW", away_same_entity, ""},
        {"W1AW/0", "W1AW", away_same_entity, ""},
        {"N6TR/7", "N6TR", away_same_entity, ""},
        {"W1AW/MM", "W1AW", away_no_entity, ""},
        {"TF/DL2NWK/AM", "DL2NWK", away_no_entity, "TF"},
        {"VE3/W1AW", "W1AW", away_other_entity, "VE3"},
        {"KH6/W1AW", "W1AW", away_other_entity, "KH6"},
        {"W1AW/KL7", "W1AW", away_other_entity, "KL7"},
        {"KH6/W1AW/P", "W1AW", away_other_entity, "KH6"},
        {"KH7K/W1QZH", "W1QZH", away_other_entity, "KH7K"},
        {"M/W1ZZZ", "W1ZZZ", away_other_entity, "M"},
        {"DL/W1AW", "W1AW", away_other_entity, "DL"},
        {"W1AW/W4", "W1AW", away_other_entity, "W4"},
        {"KA1ABC", "KA1ABC", at_home, ""},
        {"VE3FIRE", "VE3FIRE", at_home, ""},
        {"DL", "", at_home, ""},
        {"", "", at_home, ""},
    };
    for (const auto& c : cases) {
        logged_call call = read_logged_call(c.logged);
        EXPECT_EQ(call.home, c.home) << c.logged;
        EXPECT_EQ(call.place, c.place) << c.logged;
        EXPECT_EQ(call.parts.prefix, c.prefix) << c.logged;
    }
}

TEST(Entities, OfPrefixesAndBlocks)
{
    struct {
        const char* prefix;
        int entity;
        int block;
    } cases[] = {
        {"K", 291, 291},     {"W4", 291, 291},    {"AA1", 291, 291},   {"KH6", 110, 291},
        {"AH7", 110, 291},   {"KH2", 103, 291},   {"NH0", 166, 291},   {"KH8", 9, 291},
        {"KH1", 0, 291},     {"KL7ABC", 6, 291},  {"AL0", 6, 291},     {"KP4", 202, 291},
        {"WP3", 202, 291},   {"KP2", 285, 291},   {"KP5", 0, 291},     {"VE3", 1, 1},
        {"VA7XYZ", 1, 1},    {"VY1", 1, 1},       {"CY0", 0, 1},       {"XK2", 1, 1},
        {"DL", 0, 0},        {"AP2", 0, 0},       {"G4ABC", 0, 0},     {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entity_of_prefix(c.prefix), c.entity) << c.prefix;
        EXPECT_EQ(country_block(c.prefix), c.block) << c.prefix;
    }
    EXPECT_EQ(entity_of_state("CT"), 291);
    EXPECT_EQ(entity_of_state("HI"), 110);
    EXPECT_EQ(entity_of_state("on"), 1);
    EXPECT_EQ(entity_of_state("ZZ"), 0);
    EXPECT_EQ(country_of_entity(110), 291);
    EXPECT_EQ(country_of_entity(1), 1);
    EXPECT_EQ(country_of_entity(230), 0);
}

}  // namespace
