// The output setup menu from outside: every item by word and at its prompt,
// interactive, one-shot and from the start-up file; the output file, the
// printer and the screen getting the same text.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "host_support.h"
#include "e2e/zip_run.h"

namespace {

const std::string banner = "\nKAV! Command Processor Version 2.1\n\n";
const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string prompt = "KAV! [? for help] -> ";
const std::string start = banner + located + prompt + "\n";
const std::string item_prompt = "\nItem # to change or ENTER to return -> ";
const std::string screen_off = "Records matched will not be displayed on screen.\n";
const std::string screen_on = "All records matched will be displayed on screen.\n";

struct settings {
    int printer = 0;
    int file = 0;
    int screen = 1;
    int layout = 7;   // the item number of the selected layout
    int pause = 1;
    int page = 6;
    std::string file_name = "";
};

std::string on_off(int flag) { return flag ? "ON" : "OFF"; }

// The numbered list as the menu shows it.
std::string list(const settings& s)
{
    std::string text = "\n";
    text += "   1)  Output to Printer........." + on_off(s.printer) + "\n";
    text += "   2)  Output to File............" + on_off(s.file) + "\n";
    text += "   3)  Output to Screen.........." + on_off(s.screen) + "\n\n";
    text += "   4)  Mailing Label Format......" + on_off(s.layout == 4) + "\n";
    text += "   5)  Raw Record Format........." + on_off(s.layout == 5) + "\n";
    text += "   6)  Callbook Format..........." + on_off(s.layout == 6) + "\n";
    text += "   7)  Screen Format ............" + on_off(s.layout == 7) + "\n\n";
    text += "   8)  Pause on Full Screen......" + on_off(s.pause) + "\n";
    text += "   9)  Records Per Page ........." + std::to_string(s.page) + "\n";
    if (s.file)
        text += "\n       Output file: " + s.file_name + "\n";
    return text;
}

std::string found(int records) { return "\n" + std::to_string(records) + " Records found.\n"; }

std::string open_error(const std::string& name, const std::string& reason, int code)
{
    return "\nError: cannot open " + name + " - " + reason + " (" + std::to_string(code) + ")\n";
}

// The printer error without KAVPRN and lpr on POSIX hosts, and the line
// after it that names both; Windows has a default printer of its own.
const std::string no_printer =
    std::string("\nError: cannot open printer - No such file or directory (2)\n") +
    (host_is_windows ? ""
                     : "No printer: install lpr, or set KAVPRN to the file or device to print to "
                       "(KAVPRN=/tmp/print.txt).\n");

class MenuRun : public drive_c_database {
protected:
    void SetUp() override { place_database(zip_records(1, 2)); }

    // KAVPRN names a host file on POSIX hosts; on Windows it is a path as
    // the program's others are, on drive C, which is the test's folder.
    void use_printer_file()
    {
#if defined(_WIN32)
        options.env.push_back("KAVPRN=\\printer.out");
#else
        options.env.push_back("KAVPRN=" + folder.path() + "/printer.out");
#endif
    }
};

TEST_F(MenuRun, ItemsByWord)
{
    struct {
        const char* line;
        std::string out;   // after the blank line that follows the command line
    } cases[] = {
        {"m 0 m s", list({}) + "\n"},
        {"m 3 m s", screen_off + list({.screen = 0, .pause = 0}) + "\n"},
        {"m 3 m 3 m S", screen_off + screen_on + list({}) + "\n"},
        {"m 4 m s", "Using mailing label format at 4 records/page.\n" +
                        list({.layout = 4, .page = 4}) + "\n"},
        {"m 3 m 5 m s", screen_off + "Using raw database format at 22 records/page.\n" +
                            list({.layout = 5, .pause = 0, .page = 22}) + "\n"},
        {"m 3 m 6 m s", screen_off + "Using book format at 22 records/page\n" +
                            list({.screen = 0, .layout = 6, .pause = 0, .page = 22}) + "\n"},
        {"m 6 m 7 m s", "Using book format at 22 records/page\n"
                        "Using screen format at 6 records/page.\n" + list({}) + "\n"},
        {"m 8 m 8 m s", "Non-Stop selected, output will not pause.\n"
                        "Display will pause after each screenful.\n" + list({}) + "\n"},
        {"m 9 12 m s", "Page size is now 12 records/page.\n" + list({.page = 12}) + "\n"},
        {"m 9 abc m 9 0", "Page size is now 6 records/page.\nPage size is now 6 records/page.\n"},
        {"m 9 -3 m s", "Page size is now -3 records/page.\n" + list({.page = -3}) + "\n"},
        {"m 9 12 m 4 m s", "Page size is now 12 records/page.\n"
                           "Using mailing label format at 4 records/page.\n" +
                               list({.layout = 4, .page = 4}) + "\n"},
        // Not understood, or Q: the rest of the line is dropped.
        {"m x z 89501", "Sorry, I don't understand ``x''\n"},
        {"m xyz z 89501", "Sorry, I don't understand ``x''\n"},
        {"m q z 89501", ""},
        {"m Q m s", ""},
    };
    for (auto& c : cases) {
        run_result r = run(std::string(c.line) + "\n");
        EXPECT_EQ(r.out, start + c.out + prompt) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
        EXPECT_EQ(r.status, 0) << c.line;
    }
}

TEST_F(MenuRun, ItemsAtThePrompt)
{
    const std::string shown = list({}) + item_prompt + "\n";
    const std::string page_prompt = "Page size is 6 records.  Change to [6]-> ";
    struct {
        const char* input;
        std::string out;   // after the first command line's blank line
    } cases[] = {
        {"m\n\n", shown + prompt},
        {"m\n  \t \n", shown + prompt},
        {"m\n3\nm s\n", shown + screen_off + prompt + "\n" + list({.screen = 0, .pause = 0}) +
                            "\n" + prompt},
        {"m\n 9 40\n12\n", shown + page_prompt + "Page size is now 12 records/page.\n" + prompt},
        {"m 9\n\n", page_prompt + "Page size is now 6 records/page.\n" + prompt},
        {"m\ns\n", shown + prompt},
        {"m\nxyz w1aab\n", shown + "Sorry, I don't understand ``xyz''\n" + prompt},
        {"m\n10\n", shown + no_printer + prompt},
        // With the screen off, 5 switches it back on and 6 does not.
        {"m 3\nm\n6\nm\n5\n",
         screen_off + prompt + "\n" + list({.screen = 0, .pause = 0}) + item_prompt + "\n" +
             "Using book format at 22 records/page\n" + prompt + "\n" +
             list({.screen = 0, .layout = 6, .pause = 0, .page = 22}) + item_prompt + "\n" +
             "Using raw database format at 22 records/page.\n" + prompt},
        // End of input at any of the prompts ends the program quietly.
        {"m\n", list({}) + item_prompt},
        {"m 2\n", "Enter output filename [] -> "},
        {"m 9\n", page_prompt},
    };
    options.env.push_back("PATH=" + folder.path() + "/work");   // no spooler
    for (auto& c : cases) {
        run_result r = run(c.input);
        EXPECT_EQ(r.out, start + c.out) << c.input;
        EXPECT_EQ(r.err, "") << c.input;
        EXPECT_EQ(r.status, 0) << c.input;
    }
}

TEST_F(MenuRun, OneShotChangesQuietlyButReportsFailures)
{
    std::string long_name(300, 'n');
    struct {
        std::vector<std::string> args;
        std::string out;   // after the location line
    } cases[] = {
        // One-shot mode starts without pausing; M 8 turns it on silently.
        {{"m", "8", "m", "s"}, list({}) + "\n"},
        {{"m", "3", "m", "6", "m", "9", "15", "m", "s"},
         list({.screen = 0, .layout = 6, .pause = 0, .page = 15}) + "\n"},
        {{"m", "x", "m", "s"}, "Sorry, I don't understand ``x''\n"},
        {{"m", "2", "missing/out.txt", "m", "s"},
         open_error("missing/out.txt", "No such file or directory", 2) +
             list({.pause = 0}) + "\n"},
        {{"m", "2", long_name, "m", "s"},
         open_error(long_name, "File name too long", ENAMETOOLONG) + list({.pause = 0}) + "\n"},
        {{"m", "1"}, no_printer},
        {{"m", "2", "out.txt", "m", "2", "m", "s"}, list({.pause = 0}) + "\n"},
    };
    options.env.push_back("PATH=" + folder.path() + "/work");   // no spooler
    for (auto& c : cases) {
        run_result r = run("", c.args);
        EXPECT_EQ(r.out, located + c.out) << c.args[1];
        EXPECT_EQ(r.status, 0) << c.args[1];
    }

    // Asked at its prompt, the item is still changed without a word.
    run_result r = run("8\n", {"m"});
    EXPECT_EQ(r.out, located + list({.pause = 0}) + item_prompt + "\n");
}

TEST_F(MenuRun, StartupFileIsNeverQuiet)
{
    folder.write("kav.ini", "M 3\nM 9 12\n");
    run_result r = run("", {"m", "s"});
    EXPECT_EQ(r.out, located + screen_off + "Page size is now 12 records/page.\n" +
                         list({.screen = 0, .pause = 0, .page = 12}) + "\n");

    // Pausing is on again after the start-up file.
    r = run("m s\n");
    EXPECT_EQ(r.out, banner + located + screen_off + "Page size is now 12 records/page.\n" +
                         prompt + "\n" + list({.screen = 0, .page = 12}) + "\n" + prompt);
}

TEST_F(MenuRun, OutputFileIsAddedToAndNeverCut)
{
    folder.write("work/out.txt", "earlier\n");
    run_result r = run("m 2 out.txt\nz 89501\nm 2\nz 89501\n");
    EXPECT_EQ(r.out, start + "Output will be saved in file [out.txt].\n" + prompt + "\n" +
                         found(2) + prompt + "\n" + "File [out.txt] closed.\n" + prompt + "\n" +
                         zip_screen(1, 2) + found(2) + prompt);
    EXPECT_EQ(folder.read("work/out.txt"), "earlier\n" + host_text(zip_screen(1, 2)));

    r = run("", {"m", "2", "out.txt", "z", "89501"});
    EXPECT_EQ(r.out, located);
    EXPECT_EQ(folder.read("work/out.txt"), "earlier\n" + host_text(zip_screen(1, 2) + zip_screen(1, 2)));
}

TEST_F(MenuRun, FileNamePrompt)
{
    run_result r = run("m 2\n\nm 2\nmy list.txt\nm 2\nm 2\n\nm s\n");
    EXPECT_EQ(r.out, start + "Enter output filename [] -> " + prompt + "\n" +
                         "Enter output filename [] -> Output will be saved in file [my list.txt].\n" +
                         prompt + "\n" + "File [my list.txt] closed.\n" + prompt + "\n" +
                         "Enter output filename [my list.txt] -> "
                         "Output will be saved in file [my list.txt].\n" +
                         prompt + "\n" +
                         list({.file = 1, .screen = 0, .file_name = "my list.txt"}) + "\n" +
                         prompt);
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/work/my list.txt"));
}

TEST_F(MenuRun, FileWordWhileTheFileIsOpenRunsAsTheNextCommand)
{
    run_result r = run("m 2 out.txt\nm 2 w1aab\n");
    EXPECT_EQ(r.out, start + "Output will be saved in file [out.txt].\n" + prompt + "\n" +
                         "File [out.txt] closed.\n" + zip_screen(1, 1) + found(1) + prompt);
    EXPECT_EQ(folder.read("work/out.txt"), "");
}

TEST_F(MenuRun, ScreenFileAndPrinterGetTheSameText)
{
    use_printer_file();
    run_result r = run("m 1 m 2 out.txt m 3\nz 89501\n");
    EXPECT_EQ(r.out, start + "Printer ON\nOutput will be saved in file [out.txt].\n" + screen_on +
                         prompt + "\n" + zip_screen(1, 2) + found(2) + prompt);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder.read("work/out.txt"), host_text(zip_screen(1, 2)));
    EXPECT_EQ(folder.read("printer.out"), host_text(zip_screen(1, 2)));
}

TEST_F(MenuRun, PrinterByWordAndItemTen)
{
    use_printer_file();
    run_result r = run("m 10\nz 89501\nm 1 2 z 89501\n");
    EXPECT_EQ(r.out, start + "Printer ON\n" + prompt + "\n" + zip_screen(1, 2) + found(2) +
                         prompt + "\n" + "Printer OFF\n" +
                         "Sorry, I don't understand \"2\".  Please retry.\n" + prompt);
    EXPECT_EQ(folder.read("printer.out"), host_text(zip_screen(1, 2)));

    // One-shot: printed without the confirmation.
    r = run("", {"m", "1", "w1aac"});
    EXPECT_EQ(r.out, located + zip_screen(2, 2));
    EXPECT_EQ(folder.read("printer.out"), host_text(zip_screen(2, 2)));
}

TEST_F(MenuRun, MissingSpoolerIsThePrinterError)
{
    options.env.push_back("PATH=" + folder.path() + "/work");
    run_result r = run("m 1\nm s\n");
    EXPECT_EQ(r.out, start + no_printer + prompt + "\n" + list({}) + "\n" + prompt);
}

TEST_F(MenuRun, ResetClosesBothSilentlyAndKeepsTheFileName)
{
    use_printer_file();
    run_result r = run("m 2 out.txt m 1 m 6 m 9 17 m 0 m s\nm 2\n\nz 89501\n");
    EXPECT_EQ(r.out, start + "Output will be saved in file [out.txt].\nPrinter ON\n" +
                         "Using book format at 22 records/page\n"
                         "Page size is now 17 records/page.\n" +
                         list({}) + "\n" + prompt + "\n" +
                         "Enter output filename [out.txt] -> "
                         "Output will be saved in file [out.txt].\n" +
                         prompt + "\n" + found(2) + prompt);
    EXPECT_EQ(folder.read("work/out.txt"), host_text(zip_screen(1, 2)));
    EXPECT_EQ(folder.read("printer.out"), "");
}

TEST_F(MenuRun, FullOutputFileIsReportedOncePerOpening)
{
    SKIP_ON_WINDOWS("writes to /dev/full");
    std::filesystem::create_symlink("/dev/full", folder.path() + "/work/full");
    run_result r = run("m 2 full\nz 89501\nz 89501\nm 2\nm 2 full\nz 89501\n");
    EXPECT_EQ(r.out, start + "Output will be saved in file [full].\n" + prompt + "\n" +
                         found(2) + prompt + "\n" + found(2) + prompt + "\n" +
                         "File [full] closed.\n" + prompt + "\n" +
                         "Output will be saved in file [full].\n" +
                         prompt + "\n" + found(2) + prompt);
    // One line for each opening of the file, however many records failed.
    std::string line = r.err.substr(0, r.err.find('\n') + 1);
    EXPECT_NE(line.find("full"), std::string::npos) << r.err;
    EXPECT_EQ(r.err, line + line);
    EXPECT_EQ(r.status, 1);   // output was lost
}

}  // namespace
