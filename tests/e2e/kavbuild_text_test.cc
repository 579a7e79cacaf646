// kavbuild's record lines from outside: letters upper-cased so that what a
// user types finds them, UTF-8 written in plain ASCII, an old disc's 8-bit
// bytes kept, --keep-case, and the warnings for fields longer than a search
// reaches.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

const std::string records =
    "w1abc,mu\xc3\xb1oz,,jos\xc3\xa9,,,,,12 main st,san jos\xc3\xa9,ca,95110,e\n"
    "k2old,m\x81ller,,hans,,,,,,bonn,,53111,g\n"
    "n3lng,wolfeschlegelsteinhausenbergerdorff,,pat,,,,,,"
    "llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogochuchaf"
    "llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch,,11111,t\n"
    "w4ngu,nguy\xe1\xbb\x85n,,l\xc3\xaa,,,,,,,,,e\n";

class RecordText : public testing::Test {
protected:
    run_result compile(const std::vector<std::string>& extra = {})
    {
        run_options options;
        options.args = {"-o", folder.path() + "/callbk"};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        options.args.push_back(folder.write("calls.txt", records));
        return run_kavbuild(options);
    }
    run_result search(const std::string& input)
    {
        run_options options;
        options.env = {"KAV_DRIVE_C=" + folder.path()};
        options.args = {"-"};
        options.input = "m 5\n" + input;
        return run_kav(options);
    }
    temp_folder folder;
};

const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string raw = "Using raw database format at 22 records/page.\n";

}  // namespace

TEST_F(RecordText, LettersAreUpperCasedAndUtf8WrittenInAscii)
{
    run_result built = compile();
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string calls = (std::filesystem::path(folder.path()) / "calls.txt").string();
    EXPECT_EQ(built.err,
              "kavbuild: " + calls + ":3: warning: field 1 (last name) is 35 characters long; a name "
              "search reaches its first 31\n"
              "kavbuild: " + calls + ":3: warning: field 9 (city) is 121 characters long; a city "
              "search reaches its first 99\n");
    const std::string munoz = "W1ABC,MUNOZ,,JOSE,,,,,12 MAIN ST,SAN JOSE,CA,95110,E,,\n";
    const std::string muller = "K2OLD,M\x81LLER,,HANS,,,,,,BONN,,53111,G,,\n";
    struct {
        const char* line;
        std::string out;
    } cases[] = {
        {"n munoz jose\n", munoz},
        {"s ca \"san jose\"\n", munoz},
        {"k2old\n", muller},
        {"n wolfeschlegelsteinhausenbergerd\n", "\nInput First Name, or ENTER for all first names: "},
    };
    for (auto& c : cases) {
        run_result r = search(c.line);
        EXPECT_EQ(r.out.substr(0, (located + raw + c.out).size()), located + raw + c.out) << c.line;
        EXPECT_EQ(r.status, 0);
    }
}

// What is typed is looked for as typed first, so that an old disc's bytes
// are found as before; typed with letters beyond ASCII (UTF-8 or Latin-1)
// and found so nowhere, it is looked for folded as kavbuild stores it. A
// miss shows it as typed.
TEST_F(RecordText, TextTypedWithAccentsFindsItsFoldedRecord)
{
    ASSERT_EQ(compile().status, 0);
    const std::string munoz = "W1ABC,MUNOZ,,JOSE,,,,,12 MAIN ST,SAN JOSE,CA,95110,E,,\n";
    const std::string nguyen = "W4NGU,NGUYEN,,LE,,,,,,,,,E,,\n";
    struct {
        const char* line;
        std::string out;
    } cases[] = {
        {"n mu\xc3\xb1oz jos\xc3\xa9\n", munoz},
        {"n MU\xc3\x91OZ *\n", munoz},
        {"n mu\xf1oz *\n", munoz},                               // Latin-1
        {"n nguyen *\n", nguyen},
        {"n nguy\xe1\xbb\x85n l\xc3\xaa\n", nguyen},
        {"s ca \"san jos\xc3\xa9\"\n", munoz},
        {"s ca san\xc3\xa9*\n", "\n   No record contains 'CA SAN\xc3\xa9'\n"},
        {"n m\x81ller hans\n", "K2OLD,M\x81LLER,,HANS,,,,,,BONN,,53111,G,,\n"},
        {"n mu\xc3\xb1ozz *\n", "\n   No record contains the name 'MU\xc3\xb1OZZ '\n"},
    };
    for (auto& c : cases) {
        run_result r = search(c.line);
        EXPECT_EQ(r.out, located + raw + c.out) << c.line;
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(RecordText, KeepCaseKeepsTheLettersAsWritten)
{
    run_result built = compile({"--keep-case"});
    ASSERT_EQ(built.status, 0) << built.err;
    run_result r = search("w1abc\n");
    EXPECT_EQ(r.out, located + raw + "W1ABC,munoz,,jose,,,,,12 main st,san jose,ca,95110,e,,\n");
    // kav upper-cases what is typed, so such a name is found by callsign only.
    r = search("n munoz\n\n");
    EXPECT_EQ(r.out, located + raw + "\nInput First Name, or ENTER for all first names: " +
                         "\n   No record contains the name 'MUNOZ '\n");
}

// The version, as kav and kavd tell theirs, with nothing compiled.
TEST(KavbuildOptions, VersionIsWrittenAndNothingElseDone)
{
    run_options options;
    options.args = {"--version"};
    run_result r = run_kavbuild(options);
    EXPECT_EQ(r.out, "kavbuild " KAV_VERSION "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}
