// The command shell from outside: banner, prompt, records report, the
// start-up file, and the three run modes.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "host_support.h"

namespace {

const std::string banner = "\nKAV! Command Processor Version 2.1\n\n";
const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string prompt = "KAV! [? for help] -> ";
const std::string pause = "\nPress ENTER (or Q to quit, N for non-stop, C for count): ";
const std::string screen_off = "Records matched will not be displayed on screen.\n";
const std::string raw_on = "Using raw database format at 22 records/page.\n";

// Three callsigns with the suffix ABC, in index order (suffix, digit,
// prefix), and one more; the raw layout writes each line as it stands.
const std::string w1abc = "W1ABC,SMITH,,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n";
const std::string k2abc = "K2ABC,JONES,,MARY,,50101,94100,,1 OAK RD,DALLAS,TX,75201,G,,\n";
const std::string n3abc = "N3ABC,BROWN,,PAUL,,40101,92010,,9 ELM ST,AUSTIN,TX,78701,T,,\n";
const std::string k2xyz = "K2XYZ,GREEN,,ANNA,,30101,91010,,5 PINE ST,RENO,NV,89502,A,,\n";

std::string miss(const std::string& call) { return "\nNo record for callsign '" + call + "'\n"; }

class Shell : public drive_c_database {
protected:
    void SetUp() override { place_database(w1abc + k2abc + n3abc + k2xyz); }
};

TEST_F(Shell, BannerLocatedPromptAndQuit)
{
    run_result r = run("q\n");
    EXPECT_EQ(r.out, banner + located + prompt + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, EmptyLineRepromptsAndBlankLineEchoesOnlyTheLineFeed)
{
    run_result r = run("\n    \nq\n");
    EXPECT_EQ(r.out, banner + located + prompt + prompt + "\n" + prompt + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, QuitXAndEndOfInputEndWithStatusZero)
{
    struct {
        const char* input;
        std::string out;
    } cases[] = {
        {"x\nw1abc\n", prompt + "\n"},
        {"Q\n", prompt + "\n"},
        {"", prompt},
        {"w9zzz\n", prompt + "\n" + miss("W9ZZZ") + prompt},
        {"w9zzz", prompt + "\n" + miss("W9ZZZ")},   // a last line without a line feed
    };
    for (auto& c : cases) {
        run_result r = run(c.input);
        EXPECT_EQ(r.out, banner + located + c.out) << c.input;
        EXPECT_EQ(r.status, 0) << c.input;
    }
}

TEST_F(Shell, ClosedStandardInputIsTheEndOfInput)
{
    options.close_input = true;
    run_result r = run("");
    EXPECT_EQ(r.out, banner + located + prompt);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, RecordsReportTotalsTheLine)
{
    folder.write("kav.ini", "m 3\n");   // counted only, nothing listed
    run_result r = run("w1abc\nabc k2xyz\nw9zzz\nk2xyz q w1abc\n");
    EXPECT_EQ(r.out, banner + located + screen_off +                      //
                         prompt + "\n" + "\n1 Records found.\n" +         //
                         prompt + "\n" + "\n4 Records found.\n" +         //
                         prompt + "\n" + miss("W9ZZZ") +                  // nothing found: no report
                         prompt + "\n" + "\n1 Records found.\n");         // reported before quitting
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, StoppedListingReportWordingFollowsTheLastQuery)
{
    folder.write("kav.ini", "m 5\nm 9 2\n");
    run_result r = run("w9zzz abc\nq\nabc w9zzz\nq\n");
    EXPECT_EQ(r.out, banner + located + raw_on + "Page size is now 2 records/page.\n" +  //
                         prompt + "\n" + miss("W9ZZZ") + w1abc + k2abc + pause + "\n" +
                         "\nSearch stopped after 2 records.\n" +                      //
                         prompt + "\n" + w1abc + k2abc + pause + "\n" + miss("W9ZZZ") +
                         "\n2 Records found.\n" + prompt);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, StartupFileFromDriveRootOrCurrentDirectory)
{
    struct {
        const char* root;   // \kav.ini, on drive C
        const char* here;   // kav.ini in the current directory
        std::string out;
    } cases[] = {
        {"m 3\n", nullptr, screen_off},
        {nullptr, "m 3\n", screen_off},
        {"m 3\n", "m 8\n", screen_off},
        {"\n   \nm 3\r\n\n", nullptr, screen_off},   // blank lines skipped, DOS line ends
    };
    for (auto& c : cases) {
        temp_folder case_folder;
        build_database(case_folder, "callbk", w1abc);
        case_folder.write("work/.keep", "");
        if (c.root)
            case_folder.write("kav.ini", c.root);
        if (c.here)
            case_folder.write("work/kav.ini", c.here);
        options.env = {"KAV_DRIVE_C=" + case_folder.path()};
        options.directory = case_folder.path() + "/work";
        run_result r = run("q\n");
        EXPECT_EQ(r.out, banner + located + c.out + prompt + "\n");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Shell, StartupFileInKavpathDirectory)
{
    SKIP_ON_WINDOWS("KAVPATH as a host folder, drive C being the host root");
    // KAVPATH as a host directory: drive C is the host root.
    std::string dir = folder.path() + "/callbk";
    folder.write("callbk/kav.ini", "m 3\n");
    folder.write("work/kav.ini", "m 8\n");
    options.env = {"KAVPATH=" + dir};
    run_result r = run("q\n");
    EXPECT_EQ(r.out, banner + "\nDatabase located in C:\\" + dir + "\n" + screen_off + prompt + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, QuitInStartupFileEndsBeforeWordsAndPrompt)
{
    folder.write("kav.ini", "m 3\nw1abc q\nm 8\n");
    run_result r = run("w9zzz\n");
    EXPECT_EQ(r.out, banner + located + screen_off);
    EXPECT_EQ(r.status, 0);
    r = run("", {"w9zzz"});
    EXPECT_EQ(r.out, located + screen_off);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, StartupFileListsWithoutPausesAndPromptLoopPausesAgain)
{
    folder.write("kav.ini", "m 5\nm 9 1\nabc\n");
    run_result r = run("abc\n\n\n\n");
    EXPECT_EQ(r.out, banner + located + raw_on + "Page size is now 1 records/page.\n" + w1abc +
                         k2abc + n3abc + prompt + "\n" + w1abc + pause + "\n" + k2abc + pause +
                         "\n" + n3abc + pause + "\n" + "\n3 Records found.\n" + prompt);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, OneShotRunsTheWordsQuietlyOnce)
{
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        // quiet menu, no pauses, no report, standard input not read
        {{"m", "5", "m", "9", "1", "abc"}, w1abc + k2abc + n3abc},
        {{"M", "5", "k2xyz", "w9zzz"}, k2xyz + miss("W9ZZZ")},
        {{"w9 zz"}, miss("W9 ZZ")},   // an argument with a blank stays one word
        {{"w9zzz", "q", "w8zzz"}, miss("W9ZZZ")},
        {{"w9zzz", "1", "w8zzz"}, miss("W9ZZZ") + "Sorry, I don't understand \"1\".  Please retry.\n"},
    };
    for (auto& c : cases) {
        run_result r = run("w7zzz\n", c.args);
        EXPECT_EQ(r.out, located + c.out) << c.args[0];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0) << c.args[0];
    }
}

TEST_F(Shell, DashReadsStandardInputWithoutPromptEchoOrReport)
{
    run_result r = run("m 5\n\n   \nabc\nw1abc q\nw9zzz\n", {"-"});
    EXPECT_EQ(r.out, located + raw_on + w1abc + k2abc + n3abc + w1abc);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Shell, DashAmongWordsInEitherOrderIgnoresTheOtherWords)
{
    for (auto args : {std::vector<std::string>{"w1abc", "-"}, std::vector<std::string>{"-", "w1abc"}}) {
        run_result r = run("m 5\nk2xyz\n", args);
        EXPECT_EQ(r.out, located + raw_on + k2xyz) << args[0];
        EXPECT_EQ(r.status, 0) << args[0];
    }
}

TEST_F(Shell, WordsAfterThe127thAreNotRun)
{
    std::vector<std::string> args(127, "w9zzz");
    args.push_back("1");
    std::string misses;
    for (int i = 0; i < 127; ++i)
        misses += miss("W9ZZZ");
    run_result r = run("", args);
    EXPECT_EQ(r.out, located + misses);
    EXPECT_EQ(r.status, 0);
}

// A command list written on DOS: the CR before each line feed is dropped
// from every line read on standard input, in every run mode and at the
// prompts of the searches and the menu; a lone CR stays part of its word.
TEST_F(Shell, CrLfLinesOnStandardInputInEveryMode)
{
    struct {
        std::vector<std::string> args;
        const char* input;
        std::string out;
    } cases[] = {
        {{}, "m 5\r\nw1abc\r\nq\r\nw9zzz\r\n",
         banner + located + prompt + "\n" + raw_on + prompt + "\n" + w1abc + "\n1 Records found.\n" +
             prompt + "\n"},
        {{"-"}, "m 5\r\nabc\r\nw9\rzz\r\nq\r\nw1abc\r\n",
         located + raw_on + w1abc + k2abc + n3abc + miss("W9\rZZ")},
        {{"m", "5", "z"}, "89501\r\n", located + "*** Zipcode Search ***\n\nInput ZIP Code: " + w1abc},
        {{"-"}, "m 5\r\nm 2\r\nout.txt\r\nw1abc\r\n",
         located + raw_on + "Enter output filename [] -> Output will be saved in file [out.txt].\n"},
    };
    for (auto& c : cases) {
        run_result r = run(c.input, c.args);
        EXPECT_EQ(r.out, c.out) << c.input;
        EXPECT_EQ(r.err, "") << c.input;
        EXPECT_EQ(r.status, 0) << c.input;
    }
    EXPECT_EQ(folder.read("work/out.txt"), host_text(w1abc));
}

// No callsign begins with "--": as the first argument such a word is an
// option, answered before the database is looked for.
TEST_F(Shell, HelpVersionAndUnknownOptions)
{
    options.env = {"KAV_DRIVE_C=" + folder.path() + "/nothing-here"};
    run_result r = run("", {"--version"});
    EXPECT_EQ(r.out, "kav " KAV_VERSION "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // The manual tells the same version.
    std::ifstream manual(KAV_SOURCE_DIR "/man/kav.1");
    std::string title;
    std::getline(manual, title);
    EXPECT_NE(title.find("\"kav " KAV_VERSION "\""), std::string::npos) << title;

    r = run("", {"--help", "w1abc"});
    EXPECT_EQ(r.out.rfind("Usage: kav ", 0), 0u) << r.out;
    for (const char* told : {"kav -", "N LAST", "S STATE", "Z ZIP", "M [ITEM", "KAVPATH", "KAVDRV",
                             "KAV_DRIVE_", "KAVPRN", "callbkc.idx"})
        EXPECT_NE(r.out.find(told), std::string::npos) << told;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // -h is the short form; no callsign begins with a dash.
    run_result short_form = run("", {"-h"});
    EXPECT_EQ(short_form.out, r.out);
    EXPECT_EQ(short_form.err, "");
    EXPECT_EQ(short_form.status, 0);

    for (const char* word : {"--x", "--", "--HELP", "--help=all"}) {
        r = run("", {word});
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(r.err, std::string("kav: unknown option '") + word +
                             "' (kav --help lists the options)\n");
        EXPECT_EQ(r.status, 2) << word;
    }
}

// --db DIR names the database's folder as kavd and kavlog take it: a host
// folder, relative to the current directory, the one place looked in for
// the database, the help file and kav.ini.
TEST_F(Shell, DatabaseFolderOption)
{
    // Named as a program path of drive C, whose root is the test's folder.
    const std::string drive_c = host_is_windows ? "C:\\" : "C:\\/";
    const std::string named = "\nDatabase located in " + drive_c + "callbk\n";
    folder.write("callbk/kavhelp.txt", "The help of the folder named.\n");
    run_result r = run("", {"--db", "../callbk", "m", "5", "w1abc"});
    EXPECT_EQ(r.out, named + w1abc);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run("?\n", {"--db", folder.path() + "/callbk", "-"});
    EXPECT_EQ(r.out, named + "The help of the folder named.\n");
    EXPECT_EQ(r.status, 0);

    // A folder without the database is told by the one path tried, even
    // with KAVPATH and KAVDRV naming another.
    options.env.push_back("KAVPATH=callbk");
    options.env.push_back("KAVDRV=C");
    r = run("", {"--db", ".", "w1abc"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR! Cannot find data file <" + drive_c + "work\\callbkc.idx>\n");
    EXPECT_EQ(r.status, 2);

    struct {
        std::vector<std::string> args;
        const char* err;
    } refused[] = {
        {{"--db"}, "kav: option '--db' needs a folder (kav --help lists the options)\n"},
        {{"--db", ""}, "kav: the database folder is empty (kav --help lists the options)\n"},
        {{"--db", "../callbk", "--x"}, "kav: unknown option '--x' (kav --help lists the options)\n"},
        {{"--db", "../.."}, "kav: the folder '../..' lies on no drive (kav --help lists the options)\n"},
    };
    for (auto& c : refused) {
        r = run("", c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 2);
    }
}

// Only the first argument is looked at, and a single dash is no option.
TEST_F(Shell, OptionsOnlyAsTheFirstArgument)
{
    run_result r = run("", {"m", "5", "--help"});
    EXPECT_EQ(r.out, located + miss("--HELP"));
    EXPECT_EQ(r.status, 0);
    r = run("m 5\nw1abc\n", {"-", "--help"});
    EXPECT_EQ(r.out, located + raw_on + w1abc);
    EXPECT_EQ(r.status, 0);
}

}  // namespace
