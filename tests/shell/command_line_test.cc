// Command line: the reader of the programs' option tables (values, missing
// and empty values, unknown options, operands, a taker's refusal and an
// option that ends the run), and the shared decimal reader.
#include "command_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

struct test_options {
    std::string folder;
    long count = 0;
    bool flag = false;
};

test_options& options_of(void* target) { return *static_cast<test_options*>(target); }

option_answer take_folder(void* target, const char* value, std::string&)
{
    options_of(target).folder = value;
    return option_answer::taken;
}

option_answer take_count(void* target, const char* value, std::string& refusal)
{
    if (!read_decimal(value, 1, 99, options_of(target).count)) {
        refusal = "--count wants a number from 1 to 99";
        return option_answer::refused;
    }
    return option_answer::taken;
}

option_answer take_flag(void* target, const char*, std::string&)
{
    options_of(target).flag = true;
    return option_answer::taken;
}

option_answer take_stop(void*, const char*, std::string&) { return option_answer::ended; }

option_answer take_name(void*, const char* value, std::string&)
{
    return *value == 'x' ? option_answer::refused : option_answer::taken;
}

constexpr option_row rows[] = {
    {.word = "--folder", .takes_value = true, .take = take_folder},
    {.word = "--count", .takes_value = true, .take = take_count},
    {.word = "--flag", .other_word = "-f", .take = take_flag},
    {.word = "--stop", .take = take_stop},
    {.word = "--name", .takes_value = true, .missing = "--name needs a name", .empty_missing = true,
     .take = take_name},
};

TEST(CommandLine, ReadsTheWordsByTheTable)
{
    struct {
        std::vector<const char*> words;
        bool operands_taken;
        command_line_result result;
        std::string refusal;
        std::vector<std::string> operands;
    } cases[] = {
        {{"--folder", "/a", "--count", "7", "-f", "log.adi", "-"}, true, command_line_result::read, "", {"log.adi", "-"}},
        {{"--folder"}, true, command_line_result::refused, "option '--folder' needs a value", {}},
        {{"--folder", ""}, true, command_line_result::read, "", {}},
        {{"--name", ""}, true, command_line_result::refused, "--name needs a name", {}},
        {{"--name"}, true, command_line_result::refused, "--name needs a name", {}},
        {{"--name", "xy"}, true, command_line_result::refused, "--name needs a name", {}},
        {{"--count", "100"}, true, command_line_result::refused, "--count wants a number from 1 to 99", {}},
        {{"-q"}, true, command_line_result::refused, "unknown option '-q'", {}},
        {{"log.adi"}, false, command_line_result::refused, "unknown option 'log.adi'", {}},
        {{"a", "--stop", "--bogus"}, true, command_line_result::ended, "", {"a"}},
    };
    for (auto& c : cases) {
        std::vector<const char*> argv = {"program"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(c.refusal);
        test_options options;
        std::vector<std::string> operands;
        std::string refusal;
        EXPECT_EQ(read_command_line(static_cast<int>(argv.size()), argv.data(), rows, std::size(rows),
                                    &options, operands, c.operands_taken, refusal),
                  c.result);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(operands, c.operands);
        if (c.result == command_line_result::read && c.words.size() > 3) {
            EXPECT_EQ(options.folder, "/a");
            EXPECT_EQ(options.count, 7);
            EXPECT_TRUE(options.flag);
        }
    }
}

TEST(CommandLine, DecimalsAreDigitsAloneWithinTheirRange)
{
    struct {
        const char* text;
        bool read;
        long value;
    } cases[] = {
        {"1", true, 1}, {"9999999", true, 9999999}, {"0", false, 0}, {"10000000", false, 0},
        {"", false, 0}, {"+5", false, 0}, {"-5", false, 0}, {" 5", false, 0}, {"5 ", false, 0},
        {"5x", false, 0}, {"0012", true, 12}, {"99999999999999999999999", false, 0},
    };
    for (auto& c : cases) {
        long value = -1;
        EXPECT_EQ(read_decimal(c.text, 1, 9999999, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -1) << c.text;
    }
}

}  // namespace
