// Command line: the options of kavd, kavlog and kavbuild read through a
// table of rows, one per option: its word, whether it takes the next word
// as its value, and the taker that puts the value into the program's own
// options. The takers that read a number or a folder are shared. kav's
// command words are its own (the shell's table), not read here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a taker made of its option.
enum class option_answer {
    taken,
    refused,   // the refusal says why (empty: the row's missing text)
    ended,     // the program ends now, with the status it keeps (--help)
};

struct option_row {
    const char* word = nullptr;
    const char* other_word = nullptr;   // the same option under another word (-h)
    bool takes_value = false;
    // The refusal when the value is missing; null: "option 'WORD' needs a
    // value". With empty_missing, an empty value is missing too.
    const char* missing = nullptr;
    bool empty_missing = false;
    // Puts the value (null for an option without one) into options, the
    // program's own record.
    option_answer (*take)(void* options, const char* value, std::string& refusal) = nullptr;
};

// How the words of a command line were read.
enum class command_line_result { read, ended, refused };

// Reads the words after argv[0] by the table into options. A word that
// no row names and that begins with "-" (but "-" alone) is an unknown
// option; any other is an operand, kept in order, unless operands are
// refused, when it is an unknown option too. On refused, refusal holds the
// message.
command_line_result read_command_line(int argc, const char* const argv[], const option_row* rows,
                                      std::size_t row_count, void* options,
                                      std::vector<std::string>& operands, bool operands_taken,
                                      std::string& refusal);

// The shared takers' readers. A decimal number of digits alone (no sign,
// no blank), from lowest to highest: true and the value.
bool read_decimal(std::string_view text, long lowest, long highest, long& value);

// A folder or file named on the command line, as the program keeps it:
// made absolute, with its dots resolved and no slash at its end (a folder).
std::string absolute_path(const char* text, bool folder);
