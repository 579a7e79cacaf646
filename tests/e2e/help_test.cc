// The help display from outside: pages of 22 lines, form feeds, long lines,
// leaving early, the end of input, and the built-in summary.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "host_support.h"

namespace {

const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string pause = "Press ENTER to continue, or Q to quit help -> ";

// Lines "<stem> first" to "<stem> last", each with its line feed.
std::string lines(const std::string& stem, int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i)
        text += stem + " " + std::to_string(i) + "\n";
    return text;
}

std::string built_in(const std::string& path)
{
    return "The file " + path + " was not found, so here are the basics:\n\n"
           "At the main KAV! prompt, the following commands are valid:\n\n"
           "     <callsign> Looks up the callsign\n"
           "     N .........Searches the Name database.\n"
           "     S..........Searches the City/State database.\n"
           "     Z..........Searches the Zip Code database.\n"
           "     M..........Takes you to the setup menu (printing, files, etc.).\n"
           "     H or ?.....Gets you this help.\n"
           "     Q..........Exits the program.\n\n"
           "Most commands can take immediate arguments.  For example, to look\n"
           "  up John Smith, you can type 'n smith john' at the prompt.  If you\n"
           "  want to find all the Smiths, you can use '*' for the first name.\n"
           "  The '*' is also good for the 'city' part of the 'S' command.  For\n"
           "  example, to locate all hams in Nevada, you can type 's nv *'.  If\n"
           "  you just want Reno, NV, then type 's nv reno'.\n"
           "You can put multiple callsigns on one line to look them all up.  The\n"
           "  program does callsign suffix matching so entering 'ABC' gives you\n"
           "  all the callsigns ending with the letters ABC like W1ABC, W2ABC, etc.\n"
           "\nGood hunting, and 73!\n";
}

class Help : public drive_c_database {
protected:
    void SetUp() override
    {
        place_database("W1ABC,SMITH,,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n");
        options.args = {"-"};   // commands from standard input, no prompt
    }

    // Runs the commands with the help file at the root of drive C.
    run_result run(const std::string& help, const std::string& input)
    {
        folder.write("kavhelp.txt", help);
        options.input = input;
        return run_kav(options);
    }
};

TEST_F(Help, PagesOf22Lines)
{
    std::string long_line(300, 'x');
    struct {
        const char* name;
        std::string help;
        std::string input;
        std::string shown;
    } cases[] = {
        {"50 lines", lines("line", 1, 50), "h\n\n\n",
         lines("line", 1, 22) + pause + "\r" + lines("line", 23, 44) + pause + "\r" +
             lines("line", 45, 50)},
        {"22 lines", lines("line", 1, 22), "?\n\n", lines("line", 1, 22) + pause + "\r"},
        {"3 lines", lines("line", 1, 3), "help\n", lines("line", 1, 3)},
        {"empty", "", "HELP\n", ""},
        {"form feed", "a\n\fnot shown\n" + lines("b", 1, 23), "h\n\n\n",
         "a\n" + pause + "\r" + lines("b", 1, 22) + pause + "\r" + lines("b", 23, 23)},
        {"300 characters count twice", long_line + "\n" + lines("s", 1, 21), "h\n\n",
         long_line + "\n" + lines("s", 1, 20) + pause + "\r" + lines("s", 21, 21)},
        {"percent signs", "100% %s %d\n", "h\n", "100% %s %d\n"},
        {"DOS line ends", "one\r\ntwo\r\n\x1a", "h\n", "one\ntwo\n"},
    };
    for (auto& c : cases) {
        run_result r = run(c.help, c.input);
        EXPECT_EQ(r.out, located + c.shown) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

TEST_F(Help, AnswerQLeavesHelpAndTheLineGoesOn)
{
    for (const char* answer : {"q\n", "Q\n", "quit\n"}) {
        run_result r = run(lines("line", 1, 50), std::string("h w9zzz\n") + answer);
        EXPECT_EQ(r.out, located + lines("line", 1, 22) + pause +
                             "\nNo record for callsign 'W9ZZZ'\n")
            << answer;
        EXPECT_EQ(r.status, 0) << answer;
    }
}

TEST_F(Help, EndOfInputAtThePauseEndsWithStatusTwo)
{
    run_result r = run(lines("line", 1, 50), "h\n");
    EXPECT_EQ(r.out, located + lines("line", 1, 22) + pause);
    EXPECT_EQ(r.status, 2);
}

TEST_F(Help, InteractiveHelpAtThePrompt)
{
    options.args = {};
    run_result r = run(lines("line", 1, 3), "?\nq\n");
    const std::string prompt = "KAV! [? for help] -> ";
    EXPECT_EQ(r.out, "\nKAV! Command Processor Version 2.1\n\n" + located + prompt + "\n" +
                         lines("line", 1, 3) + prompt + "\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Help, FileFromKavpathThenCurrentDirectory)
{
    SKIP_ON_WINDOWS("KAVPATH as a host folder, drive C being the host root");
    std::string dir = folder.path() + "/callbk";
    std::string located_there = "\nDatabase located in C:\\" + dir + "\n";
    options.env = {"KAVPATH=" + dir};
    folder.write("callbk/kavhelp.txt", "from KAVPATH\n");
    folder.write("work/kavhelp.txt", "from here\n");
    options.input = "h\n";
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, located_there + "from KAVPATH\n");

    std::filesystem::remove(dir + "/kavhelp.txt");
    r = run_kav(options);
    EXPECT_EQ(r.out, located_there + "from here\n");

    std::filesystem::remove(folder.path() + "/work/kavhelp.txt");
    r = run_kav(options);
    EXPECT_EQ(r.out, located_there + built_in(dir + "\\kavhelp.txt"));
    EXPECT_EQ(r.status, 0);
}

TEST_F(Help, BuiltInTextWithKavpathUnset)
{
    options.input = "h\n";
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, located + built_in("\\kavhelp.txt"));
    EXPECT_EQ(r.status, 0);
}

// The Canadian list's terms ask that its licence and source be told: after
// the help of a database that holds a Canadian record, whether the help
// file ended, was left with Q, or was the built-in text.
TEST_F(Help, CanadianRecordsAreToldWithTheirLicenceAndSource)
{
    const std::string told = "\nContains information licensed under the Open Government Licence - "
                             "Canada.\nSource: Innovation, Science and Economic Development Canada.\n";
    place_database("W1ABC,SMITH,,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n"
                   "VE3XYZ,TREMBLAY,,MARIE,,,,,24 SUSSEX DR,OTTAWA,ON,K1A 0B1,A,,\n");
    options.args = {"-"};
    run_result r = run("Help.\n", "?\n");
    EXPECT_EQ(r.out, located + "Help.\n" + told);
    r = run(lines("line", 1, 30), "?\nq\n");
    EXPECT_EQ(r.out, located + lines("line", 1, 22) + pause + told);
    std::filesystem::remove(folder.path() + "/kavhelp.txt");
    options.input = "h\n";
    r = run_kav(options);
    EXPECT_EQ(r.out, located + built_in("\\kavhelp.txt") + told);
    EXPECT_EQ(r.status, 0);
}

}  // namespace
