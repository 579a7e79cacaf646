// Callsign parts: the home callsign, the operating prefix, the call area,
// the designators and the place of each form a logger hears.
#include "database/call_parts.h"

#include <gtest/gtest.h>

namespace {

TEST(CallParts, EachFormOfALoggedCallsign)
{
    struct {
        const char* logged;
        const char* home;
        const char* prefix;
        char area;
        const char* designators;
        call_place place;
        const char* operating;
    } cases[] = {
        {"w1aw", "W1AW", "", 0, "", call_place::home, "W1AW"},
        {" W1AW\t", "W1AW", "", 0, "", call_place::home, "W1AW"},
        {"K1ABCD", "K1ABCD", "", 0, "", call_place::home, "K1ABCD"},
        {"W1AW/P", "W1AW", "", 0, "P", call_place::home, "W1AW"},
        {"W8LR/R", "W8LR", "", 0, "R", call_place::home, "W8LR"},
        {"W1AW/QRP/M", "W1AW", "", 0, "QRP/M", call_place::home, "W1AW"},
        {"OZ1ALS/A", "OZ1ALS", "", 0, "A", call_place::home, "OZ1ALS"},
        {"W1AW/LH", "W1AW", "", 0, "LH", call_place::home, "W1AW"},
        {"W1AW/4", "W1AW", "", '4', "", call_place::call_area, "W4AW"},
        {"N6TR/7", "N6TR", "", '7', "", call_place::call_area, "N7TR"},
        {"RV0AL/0/P", "RV0AL", "", '0', "P", call_place::call_area, "RV0AL"},
        {"2M0SQL/3", "2M0SQL", "", '3', "", call_place::call_area, "2M3SQL"},
        {"VE3/K1ABC", "K1ABC", "VE3", 0, "", call_place::other_prefix, "VE3"},
        {"K1ABC/VE3", "K1ABC", "VE3", 0, "", call_place::other_prefix, "VE3"},
        {"KH6/W1AW", "W1AW", "KH6", 0, "", call_place::other_prefix, "KH6"},
        {"W1AW/KH6", "W1AW", "KH6", 0, "", call_place::other_prefix, "KH6"},
        {"M/DJ1AA", "DJ1AA", "M", 0, "", call_place::other_prefix, "M"},
        {"KZ1H/PP", "KZ1H", "PP", 0, "", call_place::other_prefix, "PP"},
        {"KH7K/W1QZH", "W1QZH", "KH7K", 0, "", call_place::other_prefix, "KH7K"},
        {"W1QZH/KH7K", "W1QZH", "KH7K", 0, "", call_place::other_prefix, "KH7K"},
        {"VP2V/AA7V", "AA7V", "VP2V", 0, "", call_place::other_prefix, "VP2V"},
        {"TF/DL2NWK/P", "DL2NWK", "TF", 0, "P", call_place::other_prefix, "TF"},
        {"TF/DL2NWK/MM", "DL2NWK", "TF", 0, "MM", call_place::no_entity, ""},
        {"K1KW/MM", "K1KW", "", 0, "MM", call_place::no_entity, ""},
        {"k1kw/am", "K1KW", "", 0, "AM", call_place::no_entity, ""},
        {"W1AW//P", "W1AW", "", 0, "P", call_place::home, "W1AW"},
        {"DL", "", "", 0, "", call_place::home, "DL"},
        {"ABC", "", "", 0, "", call_place::home, "ABC"},
        {"", "", "", 0, "", call_place::home, ""},
        {"/", "", "", 0, "", call_place::home, ""},
    };
    for (const auto& c : cases) {
        call_parts parts = read_call_parts(c.logged);
        EXPECT_EQ(parts.home, c.home) << c.logged;
        EXPECT_EQ(parts.prefix, c.prefix) << c.logged;
        EXPECT_EQ(parts.area, c.area) << c.logged;
        EXPECT_EQ(parts.designators, c.designators) << c.logged;
        EXPECT_EQ(parts.place, c.place) << c.logged;
        EXPECT_EQ(parts.operating, c.operating) << c.logged;
    }
    EXPECT_EQ(read_call_parts(" tf//dl2nwk/p ").whole, "TF/DL2NWK/P");
}

TEST(CallParts, CallsignForm)
{
    for (const char* call : {"W1AW", "2M0SQL", "KG44WW", "K1ABCD", "4U1ITU", "PF100ROVER", "N0A"})
        EXPECT_TRUE(has_call_form(call)) << call;
    for (const char* piece : {"VE3", "KH6", "DL", "P", "7", "W1", "W1-AW", "", "ABCDEFGHIJK1L", "1BC", "12AB"})
        EXPECT_FALSE(has_call_form(piece)) << piece;
}

}  // namespace
