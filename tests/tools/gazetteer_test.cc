// The gazetteer reader and kavbuild's --zip-points: columns found by their
// names, bad lines refused with file, line and reason, and the zip-point
// file written beside the database or nothing at all.
#include "gazetteer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder.h"
#include "command.h"
#include "platform/platform.h"
#include "scratch_folder.h"

namespace {

// The columns of the 2020 file, the last name followed by blanks as there.
const std::string header_2020 = "GEOID\tALAND\tAWATER\tALAND_SQMI\tAWATER_SQMI\tINTPTLAT\tINTPTLONG" +
                                std::string(20, ' ');
// An older order, with the point before the code.
const std::string header_other = "INTPTLONG\tINTPTLAT\tGEOID\tPOP10";

// The rows stand out of zip order, an empty line comes between them, and the last latitude has
// blanks around it, so a reader that neither sorts nor trims would not reach expected_file.
const std::string gazetteer_2020 = header_2020 + "\r\n" +
    "06111\t35290424\t594021\t13.626\t0.229\t41.686717\t-72.730264\r\n"
    "00601\t166847909\t799292\t64.42\t0.309\t18.180555\t-66.749961\r\n"
    "\r\n"
    "96813\t8000000\t100\t3.1\t0.0\t  21.316840 \t-157.848490\r\n";
// The same three points with the columns in another order, an extra column at the end and no line
// feed after the last row.
const std::string gazetteer_other = header_other + "\n" +
    "-72.730264\t41.686717\t06111\t29306\n"
    "-66.749961\t18.180555\t00601\t18570\n"
    "-157.848490\t21.316840\t96813\t19524";
// Each line is 28 characters before its line feed: the header is filled up with blanks and carries
// the count as six digits, and the numbers have a sign and leading zeros, as in -066.749961. A
// change of width in one place breaks that evenness.
const std::string expected_file =
    "#kav zip points 1 000003    \n"
    "00601 +18.180555 -066.749961\n"
    "06111 +41.686717 -072.730264\n"
    "96813 +21.316840 -157.848490\n";

// Binary mode keeps the line ends as written, so a stray carriage return would show in a
// comparison. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The platform table is shared by the whole program, so it is set again before each test and
// nothing a former test put there carries over.
class Gazetteer : public testing::Test {
protected:
    void SetUp() override { platform = default_platform(); }
};

// Four texts have to give one result: both layouts, one with a byte-order mark before the header's
// first name, and one with a closing \x1a on a line of its own.
TEST_F(Gazetteer, FindsTheColumnsByNameInAnyOrder)
{
    for (const std::string& text : {gazetteer_2020, gazetteer_other, "\xEF\xBB\xBF" + gazetteer_other,
                                    gazetteer_other + "\n\x1a"}) {
        std::vector<zip_point> points;
        std::string reason;
        ASSERT_EQ(read_gazetteer("gaz.txt", text, points, reason), 0) << reason;
        // Comparing the written text rather than the points checks their order and number form
        // along with their values.
        EXPECT_EQ(zip_points_text(points), expected_file);
    }
}

// Each text breaks one rule, and both the full reason and the empty result are compared.
TEST_F(Gazetteer, RefusesBadLinesWithFileLineAndReason)
{
    const std::string head = header_other + "\n-72.730264\t41.686717\t06111\t1\n";
    struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "gaz.txt: no header line (the columns GEOID, INTPTLAT and INTPTLONG are needed)"},
        {"\r\n\n", "gaz.txt: no header line (the columns GEOID, INTPTLAT and INTPTLONG are needed)"},
        {header_other + "\n", "gaz.txt: no zip codes"},
        {"GEOID\tINTPTLAT\tLONGITUDE\n06111\t1\t2\n",
         "gaz.txt:1: the header line has no column INTPTLONG (the columns GEOID, INTPTLAT and "
         "INTPTLONG are needed)"},
        {"GEOID\tINTPTLAT\tINTPTLONG\tGEOID \n",
         "gaz.txt:1: the header line names the column GEOID twice"},
        {head + "-66.749961\t18.180555\n", "gaz.txt:3: 2 fields, too few for the column GEOID (field 3)"},
        {head + "-66.749961\t18.180555\t0060\t1\n", "gaz.txt:3: zip code '0060' is not five digits"},
        {head + "-66.749961\t18.180555\t006011\t1\n", "gaz.txt:3: zip code '006011' is not five digits"},
        {head + "-66.749961\t18.180555\t00 01\t1\n", "gaz.txt:3: zip code '00 01' is not five digits"},
        {head + "-66.749961\t18.180555\t\x01" "0601\t1\n", "gaz.txt:3: zip code '?0601' is not five digits"},
        {head + "-66.749961\t\t00601\t1\n",
         "gaz.txt:3: latitude '' is not a number of degrees from -90 to 90"},
        {head + "-66.749961\t95.0\t00601\t1\n",
         "gaz.txt:3: latitude '95.0' is not a number of degrees from -90 to 90"},
        {head + "W66.75\t18.180555\t00601\t1\n",
         "gaz.txt:3: longitude 'W66.75' is not a number of degrees from -180 to 180"},
        {head + std::string(50, '9') + "\t18.180555\t00601\t1\n",
         "gaz.txt:3: longitude '" + std::string(40, '9') +
             "...' is not a number of degrees from -180 to 180"},
        {head + "\n-1\t2\t06111\t1\n", "gaz.txt:4: zip code 06111 again (first on line 2)"},
    };
    for (auto& c : cases) {
        std::vector<zip_point> points;
        std::string reason;
        EXPECT_EQ(read_gazetteer("gaz.txt", c.text, points, reason), -1) << c.text;
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(points.empty());
    }
}

// kavbuild's command with both input forms writes the zip-point file beside
// the eight files; a bad or missing gazetteer ends with status 1 and
// nothing written, and a build without it leaves no such file.
TEST_F(Gazetteer, CommandWritesTheZipPointFileOrNothing)
{
    scratch_folder folder;
    folder.write("records.txt", "W1AW,ARRL,,,,,,,225 MAIN ST,NEWINGTON,CT,06111\n");
    folder.write("gaz.txt", gazetteer_2020);
    folder.write("bad.txt", gazetteer_other + "\n-1\t2\t0611\t1\n");
    std::string records = folder.path + "/records.txt";
    std::string gaz = folder.path + "/gaz.txt";
    std::string bad = folder.path + "/bad.txt";
    std::string missing = folder.path + "/missing.txt";

    std::string out = folder.path + "/db";
    // The package name replaces the default callbk at the start of the file names, hence
    // bookzip.txt and bookc.dat.
    const char* with_points[] = {"kavbuild", "-o", out.c_str(), "--package", "book",
                                 "--zip-points", gaz.c_str(), records.c_str()};
    ASSERT_EQ(kavbuild_command(8, with_points), 0);
    EXPECT_EQ(slurp(out + "/bookzip.txt"), expected_file);
    EXPECT_TRUE(std::filesystem::exists(out + "/bookc.dat"));
    int files = 0;
    // Looks at all names in the folder, not just the expected ones, so that a file left over from
    // the writing is noticed by its name or by the count.
    for (auto& entry : std::filesystem::directory_iterator(out)) {
        ++files;
        EXPECT_EQ(entry.path().filename().string().find("kavbuild"), std::string::npos)
            << entry.path();
    }
    // Eight database files and bookzip.txt.
    EXPECT_EQ(files, 9);

    std::string plain = folder.path + "/plain";
    const char* without[] = {"kavbuild", "-o", plain.c_str(), records.c_str()};
    ASSERT_EQ(kavbuild_command(4, without), 0);
    EXPECT_FALSE(std::filesystem::exists(plain + "/callbkzip.txt"));

    // The messages do not depend on where the records come from, so one table serves both command
    // forms.
    struct {
        std::string file;
        std::string message;
    } refusals[] = {
        {bad, "kavbuild: " + bad + ":5: zip code '0611' is not five digits\n"},
        {missing, "kavbuild: cannot read " + missing + ": No such file or directory\n"},
        {folder.path, "kavbuild: cannot read " + folder.path + ": Is a directory\n"},
    };
    // All the refusals below name this one folder, so a run that created it would fail the checks
    // that follow.
    std::string none = folder.path + "/none";
    for (auto& r : refusals) {
        const char* records_form[] = {"kavbuild", "-o", none.c_str(), "--zip-points", r.file.c_str(),
                                      records.c_str()};
        testing::internal::CaptureStderr();
        EXPECT_EQ(kavbuild_command(6, records_form), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        // The folder given to --uls holds just this test's own files, yet the gazetteer's message
        // is the one expected, so the gazetteer has to be refused before any complaint about the
        // other input.
        const char* uls_form[] = {"kavbuild", "--uls", folder.path.c_str(), "-o", none.c_str(),
                                  "--zip-points", r.file.c_str()};
        testing::internal::CaptureStderr();
        EXPECT_EQ(kavbuild_command(7, uls_form), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
        EXPECT_FALSE(std::filesystem::exists(none));
    }

    // The option stands last with nothing after it; the records file before it must not be taken
    // for its value.
    const char* no_file[] = {"kavbuild", "-o", none.c_str(), records.c_str(), "--zip-points"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kavbuild_command(5, no_file), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kavbuild: --zip-points needs the gazetteer file\nTry 'kavbuild --help'.\n");
    // The first "-" is the value of --zip-points, the second the records input. One stream cannot
    // feed both, so the pair is refused as a usage error.
    const char* both_stdin[] = {"kavbuild", "-o", none.c_str(), "--zip-points", "-", "-"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kavbuild_command(6, both_stdin), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kavbuild: standard input cannot give both the records and the zip points\n"
              "Try 'kavbuild --help'.\n");
    EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
