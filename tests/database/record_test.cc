// Record layout: cutting a line into fields in place, copying one field out,
// and telling a redirect record by its length.
#include "database/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text, int wanted, char* line)
{
    text.copy(line, text.size());
    line[text.size()] = '\0';
    char* fields[record_fields + 5];
    split_fields(line, fields, wanted);
    std::vector<std::string> result;
    for (int f = 0; f < wanted; ++f)
        result.push_back(fields[f]);
    return result;
}

TEST(SplitFields, CutsAtCommasAndTurnsSemicolonsIntoCommas)
{
    struct {
        const char* line;
        std::vector<std::string> first;   // the leading fields; the rest must be empty
    } cases[] = {
        {"A,B\n", {"A", "B"}},
        {",B\n", {"", "B"}},
        {"A,,C\n", {"A", "", "C"}},
        {"A;B,C\n", {"A,B", "C"}},
        {"A,B\nC,D", {"A", "B"}},         // the first line feed ends the line
        {"", {""}},
        {"A,B,", {"A", "B", ""}},
    };
    for (auto& c : cases) {
        char line[line_size];
        std::vector<std::string> fields = split(c.line, record_fields, line);
        std::vector<std::string> expected = c.first;
        expected.resize(record_fields);
        EXPECT_EQ(fields, expected) << c.line;
    }
}

TEST(SplitFields, KeepsFifteenOfTwentyFieldsEachEndedAtItsComma)
{
    std::string text;
    std::vector<std::string> expected;
    for (int f = 0; f < 20; ++f) {
        text += (f ? "," : "") + std::string("F") + std::to_string(f);
        if (f < record_fields)
            expected.push_back("F" + std::to_string(f));
    }
    char line[line_size];
    EXPECT_EQ(split(text + "\n", record_fields, line), expected);
}

TEST(SplitFields, MissingFieldsShareOneEmptyText)
{
    char line[line_size] = "A\n";
    char* fields[record_fields];
    split_fields(line, fields, record_fields);
    EXPECT_EQ(fields[0], line);
    for (int f = 2; f < record_fields; ++f)
        EXPECT_EQ(fields[f], fields[1]);
    EXPECT_STREQ(fields[1], "");
}

TEST(GetField, CopiesOneFieldAsStored)
{
    struct {
        const char* line;
        int number;
        const char* field;
    } cases[] = {
        {"W 1AW ,HIRAM,,PERCY\n", 0, "W 1AW "},
        {"W 1AW ,HIRAM,,PERCY\n", 1, "HIRAM"},
        {"W 1AW ,HIRAM,,PERCY\n", 2, ""},
        {"W 1AW ,HIRAM,,PERCY\n", 3, "PERCY\n"},   // the last field keeps the line feed
        {"W 1AW ,HIRAM,,PERCY\n", 4, ""},          // past the last comma
        {"W 1AW ,HIRAM,,PERCY\n", 40, ""},
        {"X,A;B,C", 1, "A;B"},                     // semicolons stay
        {"A\nB,C", 0, "A\nB"},                     // a line feed does not end a field
        {"", 0, ""},
        {",", 1, ""},
    };
    for (auto& c : cases) {
        char destination[field_size];
        EXPECT_EQ(get_field(c.line, destination, c.number), destination);
        EXPECT_STREQ(destination, c.field) << c.line << " #" << c.number;
    }
}

TEST(GetField, CutsALongFieldToWhatFits)
{
    std::string line = "A," + std::string(200, 'N') + ",B\n";
    char destination[field_size + 8];
    std::string(sizeof destination, '#').copy(destination, sizeof destination);
    get_field(line.c_str(), destination, 1);
    EXPECT_EQ(std::string(destination), std::string(field_size - 1, 'N'));
    for (std::size_t i = field_size; i < sizeof destination; ++i)
        EXPECT_EQ(destination[i], '#') << "wrote past the field buffer at " << i;

    line = "A," + std::string(field_size - 1, 'N') + ",B\n";
    get_field(line.c_str(), destination, 1);
    EXPECT_EQ(std::string(destination), std::string(field_size - 1, 'N'));
}

TEST(IsRedirect, ShorterThanTwentyWithItsLineFeed)
{
    EXPECT_TRUE(is_redirect("W 1AW ,K1ABCDEFGHI\n"));   // 19
    EXPECT_FALSE(is_redirect("W 1AW ,K1ABCDEFGHIJ\n"));  // 20
    EXPECT_TRUE(is_redirect(""));
}

TEST(LicenceClasses, EveryCanadianLetterComesBackFromItsLevelAndMorse)
{
    int canadian = 0;
    for (int r = 0; r < licence_class_count; ++r) {
        const licence_class_row& row = licence_classes[r];
        const char letter[2] = {row.letter, 0};
        SCOPED_TRACE(letter);
        EXPECT_EQ(licence_class_of(letter), &row);
        EXPECT_STREQ(class_name(letter), row.name);
        if (row.country == licence_country::canada) {
            ++canadian;
            EXPECT_EQ(canadian_class_letter(row.level, row.morse_wpm), row.letter);
            EXPECT_EQ(morse_wpm(letter), row.morse_wpm);
        } else {
            EXPECT_EQ(morse_wpm(letter), -1);
        }
    }
    // Three levels with three Morse qualifications, and Morse alone at two.
    EXPECT_EQ(canadian, 11);
    EXPECT_EQ(canadian_class_letter(3, 0), 0);
    EXPECT_STREQ(class_name("EE"), "");
    EXPECT_STREQ(class_name(""), "");
    EXPECT_EQ(morse_wpm("X"), -1);
}

TEST(FullName, PresentPartsWithSingleBlanksAndTheInitialsMark)
{
    struct {
        const char* line;
        const char* plain;
        const char* marked;
    } cases[] = {
        {"W 1AW,DOE,JR,JOHN,Q,,,,,,,,,,\n", "JOHN Q DOE JR", "JOHN Q. DOE JR"},
        {"W 1AW,DOE,,JOHN,,,,,,,,,,,\n", "JOHN DOE", "JOHN DOE"},
        {"W 1AW,ARRL HQ CLUB,,,,,,,,,,,,,\n", "ARRL HQ CLUB", "ARRL HQ CLUB"},
        {"W 1AW,,,,Q,,,,,,,,,,\n", "Q", "Q."},
    };
    for (auto& c : cases) {
        split_record record;
        split_record_line(c.line, record);
        EXPECT_EQ(full_name(record.fields), c.plain);
        EXPECT_EQ(full_name(record.fields, "."), c.marked);
        EXPECT_EQ(record.redirect, 0);
    }
    split_record redirect;
    split_record_line("W 1AW,W1XYZ\n", redirect);
    EXPECT_NE(redirect.redirect, 0);
}

}  // namespace
