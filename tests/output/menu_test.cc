// The output setup menu: every item by word and at the prompt, the quiet
// flag, the command index, and the settings' invariants after each call.
#include "output/menu.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host_support.h"

#include "output/scripted_input.h"

#include "output/settings.h"
#include "platform/platform.h"
#include "program_state.h"

namespace {


int printers_closed = 0;
std::FILE* opened_printer = nullptr;

std::FILE* fake_printer()
{
    opened_printer = std::tmpfile();
    return opened_printer;
}
std::FILE* missing_printer()
{
    errno = ENOENT;
    return nullptr;
}
int fake_close_printer(std::FILE* stream)
{
    ++printers_closed;
    return std::fclose(stream);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The settings that the menu changes, in a form that compares at a glance.
std::string settings()
{
    const char* layout = output.layout == record_layout::label ? "label"
                         : output.layout == record_layout::raw ? "raw"
                         : output.layout == record_layout::book ? "book"
                                                                : "screen";
    char text[160];
    std::snprintf(text, sizeof text, "printer %d file %d screen %d %s pause %d page %d any %d",
                  output.printer_on, output.file_on, output.screen_on, layout, output.pause_on,
                  static_cast<int>(output.page_size), output.any_output);
    return text;
}

const std::string initial = "printer 0 file 0 screen 1 screen pause 1 page 6 any 1";

const std::string initial_list =
    "\n"
    "   1)  Output to Printer.........OFF\n"
    "   2)  Output to File............OFF\n"
    "   3)  Output to Screen..........ON\n\n"
    "   4)  Mailing Label Format......OFF\n"
    "   5)  Raw Record Format.........OFF\n"
    "   6)  Callbook Format...........OFF\n"
    "   7)  Screen Format ............ON\n\n"
    "   8)  Pause on Full Screen......ON\n"
    "   9)  Records Per Page .........6\n";

const std::string item_prompt = "\nItem # to change or ENTER to return -> ";

class Menu : public testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        platform.read_input = scripted_input;
        platform.open_printer = fake_printer;
        platform.close_printer = fake_close_printer;
        script.clear();
        script_at = 0;
        reads = 0;
        printers_closed = 0;
        opened_printer = nullptr;
        folder = make_temp_folder("kav-menu-");
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override
    {
        // What every item must leave behind.
        EXPECT_EQ(output.printer_on != 0, output.printer_stream != nullptr);
        EXPECT_EQ(output.file_on != 0, output.output_stream != nullptr);
        EXPECT_EQ(output.any_output,
                  output.file_on || output.screen_on || output.printer_on ? 1 : 0);
        if (output.output_stream)
            std::fclose(output.output_stream);
        if (output.printer_stream)
            std::fclose(output.printer_stream);
        output = {};
        platform = default_platform();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // One call with its output; the index starts at 0.
    int run(const char* item, const char* value, int quiet = 0)
    {
        index = 0;
        testing::internal::CaptureStdout();
        int result = setup_menu(item, value, &index, quiet);
        text = testing::internal::GetCapturedStdout();
        return result;
    }

    std::string path(const char* name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    int index = 0;
    std::string text;
};

TEST_F(Menu, ShowSettingsListsEveryItemAndTheOpenFile)
{
    testing::internal::CaptureStdout();
    show_settings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), initial_list);

    std::string name = path("out.txt");
    ASSERT_EQ(run("2", name.c_str()), 0);
    run("5", nullptr);
    run("9", "-3");
    testing::internal::CaptureStdout();
    show_settings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n"
              "   1)  Output to Printer.........OFF\n"
              "   2)  Output to File............ON\n"
              "   3)  Output to Screen..........ON\n\n"
              "   4)  Mailing Label Format......OFF\n"
              "   5)  Raw Record Format.........ON\n"
              "   6)  Callbook Format...........OFF\n"
              "   7)  Screen Format ............OFF\n\n"
              "   8)  Pause on Full Screen......ON\n"
              "   9)  Records Per Page .........-3\n"
              "\n       Output file: " + name + "\n");
}

TEST_F(Menu, ItemsGivenAsWords)
{
    struct {
        const char* item;
        int result;
        const char* message;        // when not quiet
        const char* quiet_message;  // when quiet
        const char* after;
    } cases[] = {
        {"0", 0, "", "", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"3", 0, "Records matched will not be displayed on screen.\n", "",
         "printer 0 file 0 screen 0 screen pause 0 page 6 any 0"},
        {"4", 0, "Using mailing label format at 4 records/page.\n", "",
         "printer 0 file 0 screen 1 label pause 1 page 4 any 1"},
        {"5", 0, "Using raw database format at 22 records/page.\n", "",
         "printer 0 file 0 screen 1 raw pause 1 page 22 any 1"},
        {"6", 0, "Using book format at 22 records/page\n", "",
         "printer 0 file 0 screen 1 book pause 1 page 22 any 1"},
        {"7", 0, "Using screen format at 6 records/page.\n", "",
         "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"8", 0, "Non-Stop selected, output will not pause.\n", "",
         "printer 0 file 0 screen 1 screen pause 0 page 6 any 1"},
        {"s", 0, "", "", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"S", 0, "", "", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"x", 1, "Sorry, I don't understand ``x''\n", "Sorry, I don't understand ``x''\n",
         "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"xyz", 1, "Sorry, I don't understand ``x''\n", "Sorry, I don't understand ``x''\n",
         "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"q", 1, "", "", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"Q", 1, "", "", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"", 0, "", "", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
    };
    for (int quiet = 0; quiet <= 1; ++quiet) {
        for (auto& c : cases) {
            SCOPED_TRACE(std::string("item '") + c.item + "' quiet " + std::to_string(quiet));
            output = {};
            std::string expected = quiet ? c.quiet_message : c.message;
            if (std::strcmp(c.item, "s") == 0 || std::strcmp(c.item, "S") == 0)
                expected = initial_list + "\n";   // the list is no confirmation
            // The value word is not taken by these items.
            EXPECT_EQ(run(c.item, "7", quiet), c.result);
            EXPECT_EQ(text, expected);
            EXPECT_EQ(settings(), c.after);
            EXPECT_EQ(index, 1);
            EXPECT_EQ(reads, 0);
        }
    }
}

TEST_F(Menu, TogglesSwitchBackAndOnlyRawAndScreenLayoutsTurnTheScreenOn)
{
    run("3", nullptr);
    run("6", nullptr);
    EXPECT_EQ(settings(), "printer 0 file 0 screen 0 book pause 0 page 22 any 0");
    run("4", nullptr);
    EXPECT_EQ(settings(), "printer 0 file 0 screen 0 label pause 0 page 4 any 0");
    run("5", nullptr);
    EXPECT_EQ(settings(), "printer 0 file 0 screen 1 raw pause 0 page 22 any 1");
    run("3", nullptr);
    run("7", nullptr);
    EXPECT_EQ(settings(), "printer 0 file 0 screen 1 screen pause 0 page 6 any 1");
    run("3", nullptr);
    run("3", nullptr);
    EXPECT_EQ(text, "All records matched will be displayed on screen.\n");
    EXPECT_EQ(settings(), initial);
    run("8", nullptr);
    run("8", nullptr);
    EXPECT_EQ(text, "Display will pause after each screenful.\n");
    EXPECT_EQ(settings(), initial);
}

TEST_F(Menu, ItemsTypedAtThePrompt)
{
    struct {
        const char* answer;   // standard input
        int result;
        const char* after_prompt;
        const char* after;
    } cases[] = {
        {"\n", 0, "\n", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {" \t  \n", 0, "\n", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"3\n", 0, "\nRecords matched will not be displayed on screen.\n",
         "printer 0 file 0 screen 0 screen pause 0 page 6 any 0"},
        {"  8 3\n", 0, "\nNon-Stop selected, output will not pause.\n",
         "printer 0 file 0 screen 1 screen pause 0 page 6 any 1"},
        {"\t6", 0, "\nUsing book format at 22 records/page\n",
         "printer 0 file 0 screen 1 book pause 1 page 22 any 1"},
        {"s\n", 0, "\n", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"abc def\n", 1, "\nSorry, I don't understand ``abc''\n",
         "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"q\n", 1, "\n", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},
        {"", 0, "", "printer 0 file 0 screen 1 screen pause 1 page 6 any 1"},   // end of input
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.answer + "'");
        output = {};
        script = c.answer;
        script_at = 0;
        EXPECT_EQ(run(nullptr, nullptr), c.result);
        EXPECT_EQ(text, initial_list + item_prompt + c.after_prompt);
        EXPECT_EQ(settings(), c.after);
        EXPECT_EQ(index, 0);
    }
}

TEST_F(Menu, QuietPromptStillShowsTheList)
{
    script = "8\n";
    EXPECT_EQ(run(nullptr, nullptr, 1), 0);
    EXPECT_EQ(text, initial_list + item_prompt + "\n");
    EXPECT_EQ(output.pause_on, 0);
}

TEST_F(Menu, PrinterOpensAndClosesAndItemTenIsItemOne)
{
    output.printer_failed = 1;
    EXPECT_EQ(run("10", "2"), 0);
    EXPECT_EQ(text, "Printer ON\n");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(output.printer_stream, opened_printer);
    EXPECT_EQ(output.printer_failed, 0);
    EXPECT_EQ(settings(), "printer 1 file 0 screen 1 screen pause 1 page 6 any 1");
    run("3", nullptr);
    EXPECT_EQ(output.any_output, 1);   // the printer alone is output
    EXPECT_EQ(run("1", nullptr), 0);
    EXPECT_EQ(text, "Printer OFF\n");
    EXPECT_EQ(printers_closed, 1);
    EXPECT_EQ(settings(), "printer 0 file 0 screen 0 screen pause 0 page 6 any 0");

    run("1", nullptr, 1);
    run("1", nullptr, 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(printers_closed, 2);
}

TEST_F(Menu, PrinterThatCannotOpenIsReportedEvenWhenQuiet)
{
    platform.open_printer = missing_printer;
    // The host's advice, when it has one, follows on a line of its own.
    platform.printer_advice = [](int error) -> const char* {
        return error == ENOENT ? "Give the program a printer." : nullptr;
    };
    for (int quiet = 0; quiet <= 1; ++quiet) {
        EXPECT_EQ(run("1", nullptr, quiet), 0);
        EXPECT_EQ(text, std::string("\nError: cannot open printer - ") + std::strerror(ENOENT) +
                            " (" + std::to_string(ENOENT) + ")\nGive the program a printer.\n");
        EXPECT_EQ(settings(), initial);
    }
    platform.printer_advice = [](int) -> const char* { return nullptr; };
    EXPECT_EQ(run("1", nullptr, 0), 0);
    EXPECT_EQ(text, std::string("\nError: cannot open printer - ") + std::strerror(ENOENT) + " (" +
                        std::to_string(ENOENT) + ")\n");
}

TEST_F(Menu, FileByWordIsAppendedAndClosedWithTheScreenBackOn)
{
    std::string name = path("OUT.txt");
    std::ofstream(name) << "earlier\n";
    output.file_failed = 1;
    EXPECT_EQ(run("2", name.c_str()), 0);
    EXPECT_EQ(text, "Output will be saved in file [" + name + "].\n");
    EXPECT_EQ(index, 2);
    EXPECT_STREQ(output.output_file_name, name.c_str());
    EXPECT_EQ(output.file_failed, 0);
    EXPECT_EQ(settings(), "printer 0 file 1 screen 0 screen pause 1 page 6 any 1");
    std::fputs("later\n", output.output_stream);

    // With the file open the word is not taken: it runs as the next command.
    EXPECT_EQ(run("2", "W1AW"), 0);
    EXPECT_EQ(text, "File [" + name + "] closed.\n");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(settings(), initial);
    EXPECT_EQ(read_file(name), host_text("earlier\nlater\n"));

    // Opened again, it is still added to, never cut.
    run("2", name.c_str(), 1);
    EXPECT_EQ(text, "");
    std::fputs("again\n", output.output_stream);
    run("2", nullptr, 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(read_file(name), host_text("earlier\nlater\nagain\n"));
}

TEST_F(Menu, FileNamePrompt)
{
    // No name yet and an empty answer: nothing at all after the prompt.
    script = "\n";
    EXPECT_EQ(run("2", nullptr), 0);
    EXPECT_EQ(text, "Enter output filename [] -> ");
    EXPECT_EQ(settings(), initial);
    EXPECT_EQ(index, 1);

    // The whole answer, blanks included, is the name.
    std::string name = path("my list.txt");
    script = name + "\n";
    script_at = 0;
    EXPECT_EQ(run("2", nullptr), 0);
    EXPECT_EQ(text, "Enter output filename [] -> Output will be saved in file [" + name + "].\n");
    EXPECT_TRUE(std::filesystem::exists(name));
    run("2", nullptr);

    // An empty answer opens the same file again.
    script = "\n";
    script_at = 0;
    EXPECT_EQ(run("2", nullptr), 0);
    EXPECT_EQ(text, "Enter output filename [" + name + "] -> Output will be saved in file [" +
                        name + "].\n");
    EXPECT_EQ(output.file_on, 1);
    run("2", nullptr);

    // End of input at the prompt leaves everything as it was.
    script = "";
    script_at = 0;
    EXPECT_EQ(run("2", nullptr), 0);
    EXPECT_EQ(text, "Enter output filename [" + name + "] -> ");
    EXPECT_EQ(settings(), initial);
    EXPECT_STREQ(output.output_file_name, name.c_str());
}

TEST_F(Menu, FileThatCannotOpenIsReportedAndItsNameKept)
{
    std::string name = path("missing/out.txt");
    for (int quiet = 0; quiet <= 1; ++quiet) {
        EXPECT_EQ(run("2", name.c_str(), quiet), 0);
        EXPECT_EQ(text, "\nError: cannot open " + name + " - " + std::strerror(ENOENT) + " (" +
                            std::to_string(ENOENT) + ")\n");
        EXPECT_EQ(index, 2);
        EXPECT_EQ(settings(), initial);
    }
    script = "\n";
    run("2", nullptr);
    EXPECT_EQ(text.rfind("Enter output filename [" + name + "] -> ", 0), 0u);
}

TEST_F(Menu, FileNameTooLongIsRefusedWhole)
{
    std::string earlier = path("a.txt");
    script = earlier + "\n";
    run("2", nullptr);
    run("2", nullptr);
    std::string name = path("") + std::string(300, 'n');
    EXPECT_EQ(run("2", name.c_str(), 1), 0);
    EXPECT_EQ(text, "\nError: cannot open " + name + " - " + std::strerror(ENAMETOOLONG) +
                        " (" + std::to_string(ENAMETOOLONG) + ")\n");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(settings(), initial);
    EXPECT_STREQ(output.output_file_name, earlier.c_str());

    std::string longest = path("");
    longest += std::string(255 - longest.size(), 'x');
    run("2", longest.c_str());
    EXPECT_STREQ(output.output_file_name, longest.c_str());   // 255 characters fit
}

TEST_F(Menu, PageSizeByWord)
{
    struct {
        const char* word;
        int page;
    } cases[] = {
        {"12", 12}, {"abc", 6}, {"0", 6}, {"-3", -3}, {"  +7x", 7},
        {"", 6},    {"- 4", 6}, {"99999999999", INT32_MAX},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("word '") + c.word + "'");
        output = {};
        EXPECT_EQ(run("9", c.word), 0);
        EXPECT_EQ(text, "Page size is now " + std::to_string(c.page) + " records/page.\n");
        EXPECT_EQ(output.page_size, c.page);
        EXPECT_EQ(index, 2);
        run("9", c.word, 1);
        EXPECT_EQ(text, "");
    }
    run("9", "12");
    run("4", nullptr);
    EXPECT_EQ(output.page_size, 4);
}

TEST_F(Menu, PageSizePrompt)
{
    struct {
        const char* answer;
        int page;
    } cases[] = {{"\n", 6}, {"15\n", 15}, {"abc\n", 6}, {" -2 pages\n", -2}};
    const std::string prompt = "Page size is 6 records.  Change to [6]-> ";
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.answer + "'");
        output = {};
        script = c.answer;
        script_at = 0;
        EXPECT_EQ(run("9", nullptr), 0);
        EXPECT_EQ(text, prompt + "Page size is now " + std::to_string(c.page) + " records/page.\n");
        EXPECT_EQ(output.page_size, c.page);
        EXPECT_EQ(index, 1);
    }
    output = {};
    script = "";
    script_at = 0;
    EXPECT_EQ(run("9", nullptr), 0);
    EXPECT_EQ(text, prompt);
    EXPECT_EQ(settings(), initial);

    // From the menu prompt the item asks for its number too.
    script = "9\n8\n";
    script_at = 0;
    run(nullptr, nullptr);
    EXPECT_EQ(text, initial_list + item_prompt + "\n" + prompt + "Page size is now 8 records/page.\n");
}

TEST_F(Menu, ResetClosesBothSilentlyAndKeepsTheFileName)
{
    std::string name = path("out.txt");
    run("2", name.c_str());
    run("1", nullptr);
    run("6", nullptr);
    run("8", nullptr);
    run("9", "17");
    ASSERT_EQ(settings(), "printer 1 file 1 screen 0 book pause 0 page 17 any 1");
    EXPECT_EQ(run("0", nullptr), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(settings(), initial);
    EXPECT_EQ(printers_closed, 1);
    EXPECT_STREQ(output.output_file_name, name.c_str());

    script = "\n";
    run("2", nullptr);
    EXPECT_EQ(text, "Enter output filename [" + name + "] -> Output will be saved in file [" +
                        name + "].\n");
}

// The real printer device: KAVPRN names a file; without it the spooler.
class MenuPrinter : public Menu {
protected:
    void SetUp() override
    {
        Menu::SetUp();
        platform = default_platform();
        platform.read_input = scripted_input;
        save("KAVPRN", saved_printer, had_printer);
        save("PATH", saved_path, had_path);
    }
    void TearDown() override
    {
        restore("KAVPRN", saved_printer, had_printer);
        restore("PATH", saved_path, had_path);
        Menu::TearDown();
    }
    static void save(const char* name, std::string& value, bool& had)
    {
        const char* now = std::getenv(name);
        had = now != nullptr;
        value = now ? now : "";
    }
    static void restore(const char* name, const std::string& value, bool had)
    {
        if (had)
            set_env(name, value.c_str());
        else
            unset_env(name);
    }
    std::string saved_printer, saved_path;
    bool had_printer = false, had_path = false;
};

TEST_F(MenuPrinter, KavprnNamesTheDevice)
{
    std::string device = path("printer.out");
    std::ofstream(device) << "stale\n";
    set_env("KAVPRN", device.c_str());
    EXPECT_EQ(run("1", nullptr), 0);
    EXPECT_EQ(text, "Printer ON\n");
    ASSERT_NE(output.printer_stream, nullptr);
    std::fputs("W1ABC\n", output.printer_stream);
    run("1", nullptr);
    EXPECT_EQ(text, "Printer OFF\n");
    EXPECT_EQ(read_file(device), host_text("W1ABC\n"));   // the device is opened with "w"
}

TEST_F(MenuPrinter, MissingSpoolerIsThePrinterError)
{
    unset_env("KAVPRN");
    set_env("PATH", folder.string().c_str());
    EXPECT_EQ(run("1", nullptr, 1), 0);
    EXPECT_EQ(text, std::string("\nError: cannot open printer - ") + std::strerror(ENOENT) + " (" +
                        std::to_string(ENOENT) + ")\n" +
                        (host_is_windows ? ""
                                         : "No printer: install lpr, or set KAVPRN to the file or "
                                           "device to print to (KAVPRN=/tmp/print.txt).\n"));
    EXPECT_EQ(settings(), initial);

    // A spooler that is there but will not start is no missing printer.
    if (!host_is_windows) {
        std::string spooler = folder.string() + "/lpr";
        std::ofstream(spooler) << "#!/bin/sh\n";
        std::filesystem::permissions(spooler, std::filesystem::perms::owner_read);
        EXPECT_EQ(run("1", nullptr, 1), 0);
        EXPECT_EQ(text, std::string("\nError: cannot open printer - ") + std::strerror(EACCES) +
                            " (" + std::to_string(EACCES) + ")\n");
    }
}

}  // namespace
