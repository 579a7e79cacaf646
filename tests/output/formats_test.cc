// Record formats: the four layouts of normal and redirect records, byte for
// byte, with the texts of their columns and the counting of records.
#include "output/formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "database/files.h"
#include "output/fixed_clock.h"
#include "output/settings.h"
#include "output/date_fields.h"
#include "platform/platform.h"
#include "program_state.h"

namespace {

const char* const worked_line =
    "W 1ABC,SMITH,JR,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n";
const char* const redirect_line = "W 1ABC,KA1XYZ\n";

using layout = record_layout;
using enum record_layout;

std::string pad(const std::string& text, std::size_t width)
{
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The record text goes to an output file standing in for all destinations;
// the screen stays off so that nothing reaches the test's own output.
class RecordFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        use_fixed_clock();
        sink = std::tmpfile();
        output.screen_on = 0;
        output.file_on = 1;
        output.output_stream = sink;
    }
    void TearDown() override
    {
        output = {};
        std::fclose(sink);
    }

    static void use(layout which)
    {
        output.layout = which;
    }

    // Puts a line in the line buffer, formats it and returns what was written.
    std::string format(const char* line, layout which, int count_only = 0)
    {
        use(which);
        std::snprintf(database.line, line_size, "%s", line);
        long start = std::ftell(sink);
        format_record(database.line, count_only);
        std::fseek(sink, start, SEEK_SET);
        std::string text;
        char chunk[256];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, sink)) > 0)
            text.append(chunk, n);
        std::fseek(sink, 0, SEEK_END);
        return text;
    }

    std::FILE* sink = nullptr;
};

TEST_F(RecordFormats, WorkedExampleInEveryLayout)
{
    EXPECT_EQ(format(worked_line, screen),
              "\n"
              "W1ABC   JOHN Q. SMITH JR                         Class: E  2/14/93\n"
              "        12 MAIN ST                               Born:     5/3/45  Age:  50\n"
              "        RENO, NV 89501                           Prev:  G  KA1ABC\n");
    EXPECT_EQ(format(worked_line, book), " W1ABC E JOHN Q. SMITH JR, 12 MAIN ST, RENO, NV 89501\n");
    EXPECT_EQ(format(worked_line, label), "\nJOHN Q. SMITH JR, W1ABC\n12 MAIN ST\nRENO, NV 89501\n\n");
    EXPECT_EQ(format(worked_line, raw),
              "W1ABC,SMITH,JR,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n");
    EXPECT_EQ(output.records_found, 4);
}

TEST_F(RecordFormats, RedirectRecordInEveryLayout)
{
    EXPECT_EQ(format(redirect_line, screen), "\nW1ABC   is now KA1XYZ\n\n\n");
    EXPECT_EQ(format(redirect_line, book), " W1ABC   is now KA1XYZ\n");
    EXPECT_EQ(format(redirect_line, label), "");
    EXPECT_EQ(format(redirect_line, raw), "W1ABC,KA1XYZ\n");
    // A two-letter prefix starts in the first column; a short suffix leaves
    // the column padded to six.
    EXPECT_EQ(format("KA1AB ,W1XY\n", book), "KA1AB    is now W1XY\n");
    EXPECT_EQ(format("W 1AB ,W1XY\n", book), " W1AB    is now W1XY\n");
    EXPECT_EQ(output.records_found, 6);
}

TEST_F(RecordFormats, ClassIsShownOnlyAsAnUpperCaseLetter)
{
    struct { const char* licence_class; const char* shown; } cases[] = {
        {"E", "E"}, {"", " "}, {"3", " "}, {"e", " "}, {"XA", "XA"},
    };
    for (auto& c : cases) {
        std::string line = std::string("KA1ABC,DOE,,JOHN,,,,,1 ELM ST,RENO,NV,89501,") +
                           c.licence_class + ",,\n";
        EXPECT_EQ(format(line.c_str(), book),
                  std::string("KA1ABC ") + c.shown + " JOHN DOE, 1 ELM ST, RENO, NV 89501\n")
            << c.licence_class;
    }
}

TEST_F(RecordFormats, PreviousCallsignColumn)
{
    struct { const char* tail; const char* last_line_end; } cases[] = {
        {"KA1ABC,G", " Prev:  G  KA1ABC\n"},
        {"KA1ABC,", " Prev:     KA1ABC\n"},
        {"K1AB,A", " Prev:  A  K1AB  \n"},
        {",G", "\n"},
        {"", "\n"},
    };
    for (auto& c : cases) {
        std::string line =
            std::string("W 1ABC,SMITH,,JOHN,,,,,12 MAIN ST,RENO,NV,89501,E,") + c.tail + "\n";
        std::string text = format(line.c_str(), screen);
        std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_EQ(last, "        " + pad("RENO, NV 89501", 40) + c.last_line_end) << c.tail;
    }
}

TEST_F(RecordFormats, ComposedNameForms)
{
    struct { const char* suffix; const char* middle; const char* first; const char* name; } cases[] = {
        {"JR", "Q", "JOHN", "JOHN Q. SMITH JR"},
        {"JR", "", "JOHN", "JOHN SMITH JR"},
        {"", "Q", "JOHN", "JOHN Q. SMITH"},
        {"", "", "JOHN", "JOHN SMITH"},
        {"", "", "", " SMITH"},
    };
    for (auto& c : cases) {
        std::string line = std::string("W 1ABC,SMITH,") + c.suffix + "," + c.first + "," +
                           c.middle + ",,,,12 MAIN ST,RENO,NV,89501,E\n";
        EXPECT_EQ(format(line.c_str(), label),
                  std::string("\n") + c.name + ", W1ABC\n12 MAIN ST\nRENO, NV 89501\n\n")
            << c.name;
    }
}

TEST_F(RecordFormats, MissingFieldsGiveEmptyTexts)
{
    const char* line = "KA1ABC,DOE,,JANE,,,,,ELM ST\n";
    EXPECT_EQ(format(line, screen),
              "\nKA1ABC  " + pad("JANE DOE", 40) + " Class:    \n" +
              "        " + pad("ELM ST", 40) + " Born:       Age:  \n" +
              "        " + pad(",  ", 40) + "\n");
    EXPECT_EQ(format(line, label), "\nJANE DOE, KA1ABC\nELM ST\n,    \n\n");
    EXPECT_EQ(format(line, book), "KA1ABC   JANE DOE, ELM ST, ,  \n");
    // A short state still takes two columns on the label.
    EXPECT_EQ(format("KA1ABC,DOE,,JANE,,,,,ELM ST,RENO,N,89501\n", label),
              "\nJANE DOE, KA1ABC\nELM ST\nRENO, N  89501\n\n");
}

TEST_F(RecordFormats, DateFieldsThatAreNoDateShowNothing)
{
    struct { const char* birth; const char* licence; const char* born; const char* age; const char* licensed; } cases[] = {
        {"X5123", "", "", "", ""},
        {"45", "93", "", "", ""},
        {"45000", "93400", "", "", ""},
        {"45123", "93045", "5/3/45", "50", "2/14/93"},
    };
    for (auto& c : cases) {
        std::string line = std::string("KA1ABC,DOE,,JANE,,") + c.birth + "," + c.licence +
                           ",,ELM ST,RENO,NV,89501,A\n";
        std::string text = format(line.c_str(), screen);
        EXPECT_EQ(text, "\nKA1ABC  " + pad("JANE DOE", 40) + " Class: A  " + c.licensed + "\n" +
                            "        " + pad("ELM ST", 40) + " Born:     " + c.born +
                            "  Age:  " + c.age + "\n" + "        " + pad("RENO, NV 89501", 40) +
                            "\n")
            << c.birth;
    }
}

TEST_F(RecordFormats, NoBirthDateNeverReadsTheClock)
{
    platform.read_clock = broken_clock;
    std::string text = format("KA1ABC,DOE,,JANE,,,93045,,ELM ST,RENO,NV,89501,A\n", screen);
    EXPECT_NE(text.find("Class: A  2/14/93\n"), std::string::npos);
}

TEST_F(RecordFormats, SemicolonsAreCommasExceptInRaw)
{
    const char* line = "KA1ABC,DOE,,JANE,,,,,1 ELM ST;APT 4,RENO,NV,89501,A,,\n";
    EXPECT_EQ(format(line, book), "KA1ABC A JANE DOE, 1 ELM ST,APT 4, RENO, NV 89501\n");
    EXPECT_EQ(format(line, raw), "KA1ABC,DOE,,JANE,,,,,1 ELM ST;APT 4,RENO,NV,89501,A,,\n");
}

TEST_F(RecordFormats, LongTextsPushTheLineRight)
{
    const std::string long_last(40, 'L');
    std::string line = "KA1ABC," + long_last + ",,JOHN,,,,,ELM ST,RENO,NV,89501,A\n";
    std::string text = format(line.c_str(), screen);
    EXPECT_EQ(text.substr(0, text.find('\n', 1) + 1),
              "\nKA1ABC  JOHN " + long_last + " Class: A  \n");

    // A callsign too long for the call column is written whole.
    EXPECT_EQ(format("KA1ABCD,DOE,,JANE,,,,,ELM ST,RENO,NV,89501,A\n", book),
              "KA1ABCD A JANE DOE, ELM ST, RENO, NV 89501\n");
    EXPECT_EQ(format("W 1ABCDE,DOE,,JANE,,,,,ELM ST,RENO,NV,89501,A\n", book),
              " W1ABCDE A JANE DOE, ELM ST, RENO, NV 89501\n");
    EXPECT_EQ(format("W 1ABCDEFGH,KA1X\n", book), " W1ABCDEFGH   is now KA1X\n");
}

TEST_F(RecordFormats, OverlongNameAndAddressAreCut)
{
    const std::string last(70, 'L');
    const std::string first(70, 'F');
    std::string line = "KA1ABC," + last + ",JR," + first + ",Q,,,,ST,RENO,NV,89501,A\n";
    const std::string name = (first + " Q. " + last + " JR").substr(0, composed_size - 1);
    EXPECT_EQ(format(line.c_str(), book), "KA1ABC A " + name + ", ST, RENO, NV 89501\n");
    EXPECT_EQ(format(line.c_str(), label), "\n" + name + ", KA1ABC\nST\nRENO, NV 89501\n\n");

    const std::string city(125, 'C');
    line = "KA1ABC,DOE,,JANE,,,,,ST," + city + ",NV,89501,A\n";
    const std::string address = (city + ", NV 89501").substr(0, composed_size - 1);
    EXPECT_EQ(format(line.c_str(), book), "KA1ABC A JANE DOE, ST, " + address + "\n");
    EXPECT_EQ(format(line.c_str(), label), "\nJANE DOE, KA1ABC\nST\n" + city + ", NV 89501\n\n");
}

TEST_F(RecordFormats, CountsWithoutWriting)
{
    output.any_output = 0;
    EXPECT_EQ(format(worked_line, screen), "");
    output.any_output = 1;
    EXPECT_EQ(format(worked_line, screen, 1), "");
    EXPECT_EQ(format(worked_line, raw, 1), "");
    EXPECT_EQ(format(redirect_line, label), "");
    EXPECT_EQ(output.records_found, 4);
    EXPECT_EQ(clock_reads, 0);
}

}  // namespace
