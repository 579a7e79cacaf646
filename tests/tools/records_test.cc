// Record lines checked and kept: stored forms, the fifteen fields, and the
// refusals with file, line and reason.
#include "records.h"

#include "builder_fixture.h"

TEST_F(Builder, StoredFormTable)
{
    struct {
        const char* in;
        const char* stored;   // null: refused
    } cases[] = {
        {"W1ABC", "W 1ABC"},  {"KA1XYZ", "KA1XYZ"}, {"w1abc", "W 1ABC"},  {"A1B", "A 1B  "},
        {"AA7Z", "AA7Z  "},   {"N0ZZ", "N 0ZZ "},  {"W 1ABC", "W 1ABC"}, {"W 1AB", "W 1AB "},
        {"W 1AB ", "W 1AB "}, {"k 2ab", "K 2AB "},  {"WB4OLD", "WB4OLD"},
        {"W1ABCD", nullptr},  {"ABC1D", nullptr},   {"1ABC", nullptr},    {"W1", nullptr},
        {"W12", nullptr},     {"W-1A", nullptr},    {"", nullptr},        {"W 1 AB", nullptr},
        {"W  1AB", nullptr},  {" W1AB", nullptr},   {"W 1A B", nullptr},  {"W 1ABCD", nullptr},
        {"W1AB ", nullptr},   {"WA12B", nullptr},   {"W1A2", nullptr},    {"K\xc9" "1AB", nullptr},
    };
    for (auto& c : cases) {
        char stored[stored_size];
        int r = stored_form(c.in, stored);
        if (c.stored) {
            ASSERT_EQ(r, 0) << c.in;
            EXPECT_EQ(std::string(stored, stored_size), c.stored) << c.in;
            std::string plain = c.stored;
            plain.erase(std::remove(plain.begin(), plain.end(), ' '), plain.end());
            EXPECT_EQ(plain_form(std::string_view(stored, stored_size)), plain);
        } else {
            EXPECT_EQ(r, -1) << c.in;
        }
    }
}

TEST_F(Builder, WritesRecordsInStoredFormPaddedToFifteenFields)
{
    record_set set = records_of({
        "w1abc,SMITH,JR,JOHN,Q,48123,85200,X,1 ELM ST; APT 2,DALLAS,TX,75201,E,WA5XYZ,G",
        "K2AB,ADAMS",
        "WB4OLD,kd4mid",
        "WA5XYZ,K 5DAL",
        "N5XY,SMITH,,,,,,,,,,,,,",
    });
    ASSERT_EQ(set.records.size(), 5u);
    auto line = [&](std::size_t i) {
        return set.text.substr(set.records[i].offset, set.records[i].length);
    };
    EXPECT_EQ(line(0), "W 1ABC,SMITH,JR,JOHN,Q,48123,85200,X,1 ELM ST; APT 2,DALLAS,TX,75201,E,WA5XYZ,G");
    EXPECT_EQ(line(1), "K 2AB ,ADAMS,,,,,,,,,,,,,");
    EXPECT_EQ(line(2), "WB4OLD,KD4MID");
    EXPECT_EQ(line(3), "WA5XYZ,K5DAL");
    EXPECT_EQ(line(4), "N 5XY ,SMITH,,,,,,,,,,,,,");
    EXPECT_EQ(set.redirects, 2);
    EXPECT_EQ(set.records[2].redirect, 1);
    EXPECT_EQ(record_field_text(set, set.records[0], street), "1 ELM ST; APT 2");
    EXPECT_EQ(record_field_text(set, set.records[0], previous_class), "G");
    EXPECT_EQ(record_field_text(set, set.records[1], last_name), "ADAMS");
    EXPECT_EQ(record_field_text(set, set.records[1], previous_class), "");
    EXPECT_EQ(record_field_text(set, set.records[2], last_name), "KD4MID");
    EXPECT_EQ(record_field_text(set, set.records[2], city), "");
}

TEST_F(Builder, RefusesLinesKavCannotReadWithFileLineAndReason)
{
    std::string long_field(128, 'X');
    std::string long_line = "W1ABC";
    for (int i = 1; i < 15; ++i)
        long_line += "," + std::string(i == 1 ? 120 : (i == state ? 2 : 10), 'Y');
    struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"W1ABCD,SMITH",
         "in.txt:3: callsign 'W1ABCD' does not fit the stored form (a prefix of 1 or 2 letters, "
         "a digit, a suffix of 1 to 3 letters)"},
        {",SMITH",
         "in.txt:3: callsign '' does not fit the stored form (a prefix of 1 or 2 letters, "
         "a digit, a suffix of 1 to 3 letters)"},
        {"W1ABC,A,B,C,D,E,F,G,H,I,J,K,L,M,N,O", "in.txt:3: more than 15 fields (16)"},
        {"W1ABC,SMITH,,JOHN,,,,,," + long_field,
         "in.txt:3: field 9 (city) is 128 characters long; at most 127 fit"},
        {long_line, "in.txt:3: line is 262 characters long as written; at most 254 fit"},
        {"W1ABC,SMITH,,,,,,,,DALLAS,TEX,75201",
         "in.txt:3: state 'TEX' is neither empty nor two characters"},
        {"W1ABC,SMITH,,,,,,,,DALLAS,T,75201",
         "in.txt:3: state 'T' is neither empty nor two characters"},
        {"W1ABC,SMI\tTH", "in.txt:3: control character (code 9) in field 1 (last name)"},
        {"W1ABC,KA1XYZ/PORTABLE",
         "in.txt:3: redirect record 'W 1ABC,KA1XYZ/PORTABLE' would be 23 characters long with "
         "its line feed; under 20 it is a redirect, longer it reads as a normal record"},
        {"W1ABC,KA1-XYZ", "in.txt:3: redirect target 'KA1-XYZ' is not a callsign"},
        {"W1ABC,W 1 AB", "in.txt:3: redirect target 'W 1 AB' is not a callsign"},
    };
    for (auto& c : cases) {
        record_set set;
        std::string reason;
        std::string text = "# comment\n\n" + c.line + "\nW2XYZ,JONES\n";
        EXPECT_EQ(add_input_text(set, "in.txt", text, reason), -1) << c.line;
        EXPECT_EQ(reason, c.message);
    }
    // Fields of exactly 127 and lines of exactly 254 characters fit; so
    // does a redirect of 19 characters with its line feed.
    std::string full = "W1ABC";
    for (int i = 1; i < 15; ++i)
        full += "," + std::string(i == 1 ? 127 : (i == 2 ? 107 : 0), 'Y');
    ASSERT_EQ(full.size(), 253u);
    record_set set;
    std::string reason;
    EXPECT_EQ(add_input_text(set, "in.txt", full + "\r\nW1ABC,KA1XYZ/PORT\n", reason), 0) << reason;
    ASSERT_EQ(set.records.size(), 2u);
    EXPECT_EQ(set.records[0].length, 254);
    EXPECT_EQ(set.records[1].length + 1, 19);
}
