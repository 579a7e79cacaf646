// Command line: one reader of every program's option table, and the readers
// of a decimal number and of a path that the programs' takers share.
#include "command_line.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "text.h"

namespace {

const option_row* row_of(const option_row* rows, std::size_t row_count, const std::string& word)
{
    for (std::size_t r = 0; r < row_count; ++r)
        if (word == rows[r].word || (rows[r].other_word && word == rows[r].other_word))
            return &rows[r];
    return nullptr;
}

}  // namespace

command_line_result read_command_line(int argc, const char* const argv[], const option_row* rows,
                                      std::size_t row_count, void* options,
                                      std::vector<std::string>& operands, bool operands_taken,
                                      std::string& refusal)
{
    refusal.clear();
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        const option_row* row = row_of(rows, row_count, word);
        if (!row) {
            if (!operands_taken || (word.size() > 1 && word[0] == '-')) {
                refusal = "unknown option '" + word + "'";
                return command_line_result::refused;
            }
            operands.push_back(word);
            continue;
        }
        const char* value = nullptr;
        std::string missing = row->missing ? row->missing : "option '" + word + "' needs a value";
        if (row->takes_value) {
            value = i + 1 < argc ? argv[++i] : nullptr;
            if (!value || (!*value && row->empty_missing)) {
                refusal = missing;
                return command_line_result::refused;
            }
        }
        option_answer answer = row->take(options, value, refusal);
        if (answer == option_answer::ended)
            return command_line_result::ended;
        if (answer == option_answer::refused) {
            if (refusal.empty())
                refusal = missing;
            return command_line_result::refused;
        }
    }
    return command_line_result::read;
}

bool read_decimal(std::string_view text, long lowest, long highest, long& value)
{
    if (text.empty() || !is_digit(text.front()))
        return false;
    long number = 0;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || stop != text.data() + text.size() || number < lowest ||
        number > highest)
        return false;
    value = number;
    return true;
}

std::string absolute_path(const char* text, bool folder)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(text, ec);
    std::string kept = ec ? text : path.lexically_normal().string();
    while (folder && kept.size() > 1 && kept.back() == '/')
        kept.pop_back();
    return kept;
}
