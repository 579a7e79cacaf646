// Command splitting and dispatch: how a line is cut into words, and what the
// dispatcher runs for each word, seen through what the commands write.
#include "shell/dispatch.h"

#include "host_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/files.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "shell/startup.h"
#include "text.h"
#include "program_state.h"

namespace {

// Everything written to standard output while run runs.
std::string capture_stdout(const std::function<void()>& run)
{
    // Text still in the buffer from before must reach the real output, or it would end up in the
    // captured text.
    std::fflush(stdout);
    std::FILE* file = std::tmpfile();
    // The swap is made on descriptor 1 itself, so the commands can go on using stdout unchanged.
    // The duplicate is what lets the real output be put back afterwards.
    int saved = ::dup(1);
    ::dup2(::fileno(file), 1);
    run();
    // The buffer is emptied while descriptor 1 still points at the file; after the swap back, the
    // rest of the text would go to the real output.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::string text;
    // The duplicated descriptor shares its position with file, which therefore stands at the end
    // of what was written.
    std::rewind(file);
    // c is an int so that a byte of FF is not mistaken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

std::string make_temp_folder()
{
    // The leading :: reaches the global helper; without it the name would find this function,
    // which takes no argument.
    return ::make_temp_folder("kav-shell-");
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> split(const std::string& text, int* count = nullptr)
{
    // split_line works in the buffer it is given and its words point into it, so it gets a copy,
    // and the words are copied out before that copy goes.
    std::string line = text;
    line.resize(command_line_size);   // room as in the command line buffer
    word_list words;
    // Each slot starts out holding a leftover word, so the null check below proves that split_line
    // clears the slots it does not fill.
    static char stale[] = "stale";
    for (char*& slot : words.slot)
        slot = stale;
    int n = split_line(line.data(), words, word_slots);
    if (count)
        *count = n;
    std::vector<std::string> result;
    for (int i = 0; i < n; ++i)
        result.push_back(words.slot[i]);
    for (int i = n; i < word_slots; ++i)
        EXPECT_EQ(words.slot[i], nullptr) << "slot " << i << " of \"" << text << "\"";
    return result;
}

using words = std::vector<std::string>;

TEST(SplitLine, CutsAtBlanksAndKeepsQuotedBlanks)
{
    // Some less obvious rules: a tab does not part words, a quote parts them even without a blank,
    // an unclosed quote runs to the end of the line, and empty quotes give no word. The ! in w1aw!
    // stays in a line without quotes but comes back as a blank in the line with them.
    struct {
        const char* line;
        words expected;
    } cases[] = {
        {"", {}},
        {"     ", {}},
        {"w1aw", {"w1aw"}},
        {"  w1aw    k2xyz  ", {"w1aw", "k2xyz"}},
        {"w1aw\tk2xyz", {"w1aw\tk2xyz"}},
        {"s nv \"las vegas\"", {"s", "nv", "las vegas"}},
        {"s nv \"las vegas", {"s", "nv", "las vegas"}},
        {"s \"saint  louis\" k7abc", {"s", "saint  louis", "k7abc"}},
        {"ab\"c d\"e", {"ab", "c d", "e"}},
        {"w1aw \"\" k2xyz", {"w1aw", "k2xyz"}},
        {"\"\"", {}},
        {"w1aw!", {"w1aw!"}},
        {"w1aw! \"a b\"", {"w1aw ", "a b"}},
        {"\"a b\" \"c  d\" e", {"a b", "c  d", "e"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(split(c.line), c.expected) << "line \"" << c.line << "\"";
}

TEST(SplitLine, StopsAt127Words)
{
    std::string line;
    // The 128th word is a z among a's, so a last word of "a" shows that the extra word was dropped
    // and did not replace the 127th.
    for (int i = 0; i < 128; ++i)
        line += i == 127 ? "z " : "a ";
    int count = 0;
    words got = split(line, &count);
    EXPECT_EQ(count, 127);
    ASSERT_EQ(got.size(), 127u);
    EXPECT_EQ(got.back(), "a");
}

class Dispatch : public testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        // The % in the text shows that the help is written as it is: used as a printf format, "%
        // o" would be taken for a conversion.
        write_file(folder + "/kavhelp.txt", "The help, 100% of it.\n");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Dispatches line with the help file in the test's folder; returns the
    // dispatcher's result and leaves its output in out.
    int run(const std::string& text, int quiet = 0)
    {
        // line and list are members, not locals, because the words point into line and some tests
        // look at them after run returns.
        line = text;
        line.resize(command_line_size);
        int count = split_line(line.data(), list, word_slots);
        int result = -1;
        out = capture_stdout(
            [&] { result = dispatch_words(list, count, &status, folder.c_str(), quiet); });
        return result;
    }

    std::string folder;
    std::string line;
    word_list list;
    std::string out;
    // A value that no test expects from a query, so finding -5 afterwards means that the
    // dispatcher left the status alone.
    int status = -5;
};

TEST_F(Dispatch, QuitWordsReturnOneAtOnce)
{
    // The words after the quit word must not run: in "q 1" the 1 would otherwise be reported as
    // not understood. Words before it do run, so "h q 1" shows the help first.
    for (const char* text : {"q", "Q", "x", "X", "q 1", "x w1aw", "\"\" q", "h q 1"}) {
        EXPECT_EQ(run(text), 1) << text;
        bool helped = text[0] == 'h';
        EXPECT_EQ(out, helped ? "The help, 100% of it.\n" : "") << text;
        EXPECT_EQ(status, -5) << text;
    }
}

TEST_F(Dispatch, UnknownWordIsReportedAsTypedAndDropsTheRest)
{
    // The second word proves that the rest is dropped: a q that still ran would return 1, and an h
    // would print the help.
    struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"1 q", "1"}, {"a q", "a"}, {"% q", "%"}, {"b h", "b"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(run(c.line), 0) << c.line;
        EXPECT_EQ(out, std::string("Sorry, I don't understand \"") + c.shown + "\".  Please retry.\n")
            << c.line;
        EXPECT_EQ(status, -5) << c.line;
    }
}

TEST_F(Dispatch, EmptyWordIsUnknown)
{
    // Only a program argument can be empty.
    char empty[] = "";
    char quit[] = "q";
    // The slots are filled by hand because split_line never yields an empty word. The q behind it
    // must not run, so the result is 0.
    list.slot[0] = empty;
    list.slot[1] = quit;
    int result = -1;
    out = capture_stdout([&] { result = dispatch_words(list, 2, &status, folder.c_str(), 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "Sorry, I don't understand \"\".  Please retry.\n");
}

TEST_F(Dispatch, HelpWordsShowTheHelpFile)
{
    for (const char* text : {"?", "h", "H", "help", "Help", "HELP", "? h"}) {
        EXPECT_EQ(run(text), 0) << text;
        std::string once = "The help, 100% of it.\n";
        // Only "? h" has a blank in second place, and its two help words show the file twice. For
        // a single character, text[1] is the closing zero.
        EXPECT_EQ(out, text[1] == ' ' ? once + once : once) << text;
        EXPECT_EQ(status, -5) << text;
    }
}

TEST_F(Dispatch, NothingToRun)
{
    EXPECT_EQ(run("   "), 0);
    EXPECT_EQ(out, "");
    // A negative count is taken like zero, and with nothing to run the null folder does no harm.
    EXPECT_EQ(dispatch_words(list, -1, &status, nullptr, 0), 0);
}

// Record lines compiled into a callbook in a folder of its own, located once
// for the whole suite: the index tables stay loaded between tests.
const char* fixture_records =
    "W1ABC,SMITH,,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n"
    "K2XYZ,BROWN,,ANNA,,50101,94100,,1 OAK RD,DALLAS,TX,75201,,,\n"
    "N5QQ,GREEN,,PAUL,,40101,92010,,9 ELM ST,AUSTIN,TX,78701,,,\n";

class DispatchWithDatabase : public Dispatch {
protected:
    static void SetUpTestSuite()
    {
        database_folder = make_temp_folder();
        std::string dir = database_folder + "/callbk";
        std::filesystem::create_directories(dir);
        write_file(database_folder + "/records.txt", fixture_records);
        // The fixture is compiled by the real kavbuild. Both its exit status and the index file
        // are checked, and SetUp then fails each test if built is false.
        built = run_words({KAVBUILD_BINARY, "-o", dir, database_folder + "/records.txt"}) == 0 &&
                std::filesystem::exists(dir + "/callbkc.idx");
        if (!built)
            return;
        database = {};
        platform = default_platform();
        // A Windows folder has a drive of its own: it is handed over as
        // the drive and the path on it.
        char drive = 0;
        std::string directory = dir;
        // For example, "C:\tmp\callbk" is handed over as drive C and the path "\tmp\callbk".
        if (host_is_windows && dir.size() > 1 && dir[1] == ':') {
            drive = dir[0];
            directory = dir.substr(2);
        }
        database_fault fault;
        // locate_database is given stdout to write to; capturing and dropping that keeps it out of
        // the test output.
        capture_stdout([&] {
            locate_database(database, "callbk", 'c', drive, directory.c_str(), stdout, fault);
        });
        loaded = database;   // keeps the tables reachable while other tests reset
    }
    // The database files are closed first: Windows removes no open file.
    static void TearDownTestSuite()
    {
        release_database(loaded);
        std::error_code ignored;
        std::filesystem::remove_all(database_folder, ignored);
    }

    void SetUp() override
    {
        // The base SetUp resets the program's state, the database included, so the loaded one can
        // be put back only after it.
        Dispatch::SetUp();
        ASSERT_TRUE(built) << "kavbuild could not compile the fixture";
        database = loaded;
    }

    static inline std::string database_folder;
    static inline bool built = false;
    static inline database_state loaded;
};

TEST_F(DispatchWithDatabase, CommandsTakeTheirWordsAndTheRestRuns)
{
    const std::string miss_w1aw = "\nNo record for callsign 'W1AW'\n";
    // Each line ends in words that show how many the command took: z takes one, n, s and c take
    // two here, and what follows runs as a callsign. A bad argument to m drops the rest of the
    // line. "hE" is no help word, so it is looked up as a callsign.
    struct {
        const char* line;
        int result;
        std::string out;
    } cases[] = {
        {"w1aw", 0, miss_w1aw},
        {"hE", 0, "\nNo record for callsign 'HE'\n"},
        {"helpme", 0, "\nNo record for callsign 'HELPME'\n"},
        {"n5xyz", 0, "\nNo record for callsign 'N5XYZ'\n"},
        {"n jones mary w1aw", 0, "\n   No record contains the name 'JONES MARY'\n" + miss_w1aw},
        {"z 99999 w1aw", 0, "\n   No records containing zipcode '99999'\n" + miss_w1aw},
        {"s nv \"las vegas\" w1aw", 0, "\n   No record contains 'NV LAS VEGAS'\n" + miss_w1aw},
        {"c nv \"las vegas\" w1aw", 0, "\n   No record contains 'NV LAS VEGAS'\n" + miss_w1aw},
        {"m 9 12 w1aw", 0, "Page size is now 12 records/page.\n" + miss_w1aw},
        {"m x w1aw", 0, "Sorry, I don't understand ``x''\n"},
        {"w1aw q w2xyz", 1, miss_w1aw},
        {"w1aw 1 w2xyz", 0, miss_w1aw + "Sorry, I don't understand \"1\".  Please retry.\n"},
        {"w1aw ? w1aw", 0, miss_w1aw + "The help, 100% of it.\n" + miss_w1aw},
    };
    for (auto& c : cases) {
        // "m 9 12" changes the page size, which would otherwise carry over into the next case.
        output = {};
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
}

TEST_F(DispatchWithDatabase, CallsignWordsAreUpperCasedInPlaceArgumentsAreNot)
{
    // The slots show what was changed: words looked up as callsigns become capitals in the buffer,
    // while the command letter z stays as typed.
    run("helpme z 99999 w1aw");
    EXPECT_STREQ(list.slot[0], "HELPME");
    EXPECT_STREQ(list.slot[1], "z");
    EXPECT_STREQ(list.slot[3], "W1AW");
    run("n jones mary");
    EXPECT_STREQ(list.slot[1], "jones");
    EXPECT_STREQ(list.slot[2], "mary");
}

TEST_F(DispatchWithDatabase, QueryResultsGoToTheStatusWord)
{
    // A miss is still a query that worked: the status goes from -5 to 0.
    run("w1aw");
    EXPECT_EQ(status, 0);
    status = -5;
    run("w1abc");   // one record, listed without a pause
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output.records_found, 1);
}

TEST(UpperCase, ChangesOnlyAsciiLetters)
{
    // The characters ` and { stand just outside a to z, so they catch a range that is one too
    // wide. E9 is a letter in Latin-1 but must stay as it is.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"w1aw", "W1AW"}, {"k9-x", "K9-X"}, {"az{`@", "AZ{`@"}, {"\xe9t\xe9", "\xe9T\xe9"}, {"", ""},
    };
    for (auto& c : cases) {
        std::string word = c.in;
        upper_case(word.data());
        EXPECT_EQ(word, c.out);
    }
    // A null word is allowed and does nothing.
    upper_case(nullptr);
}

}  // namespace
