// Command splitting and dispatch: a command line cut into words at blanks
// (double quotes keep blanks inside a word), then run word by word: a word of
// two or more characters is a callsign, one character a command that takes
// the words after it as its arguments.
#include "shell/dispatch.h"

#include <cstdio>
#include <cstring>

#include "output/menu.h"
#include "shell/help.h"
#include "shell/searches.h"
#include "text.h"

namespace {

constexpr char quote = '"';
constexpr char blank = ' ';
constexpr char placeholder = '!';   // a blank inside quotes while the line is cut

// Turns each quoted stretch into a run of placeholders between blanks, so
// that cutting at blanks keeps it one word. Returns the number of stretches.
int mark_quoted_stretches(char* line)
{
    int stretches = 0;
    // Every pass removes the first quote left in the line, so the search
    // from the start finds the next opening quote.
    while (char* open = std::strchr(line, quote)) {
        *open = blank;
        char* p = open + 1;
        for (; *p != 0 && *p != quote; ++p) {
            if (*p == blank)
                *p = placeholder;
        }
        if (*p == quote)
            *p = blank;   // an unclosed quote runs to the end of the line
        ++stretches;
    }
    return stretches;
}

void restore_blanks(char* word)
{
    for (char* p = word; *p != 0; ++p) {
        if (*p == placeholder)
            *p = blank;
    }
}

// What a command leaves the dispatcher to do.
enum class next_step { go_on, drop_rest, quit };

// One command line as the commands see it. Words at or past count are
// handed over as null.
struct command_call {
    word_list& words;
    int count;
    int* index;
    int* query_status;
    const char* env_path;
    int quiet;

    const char* after(int offset) const
    {
        int position = *index + offset;
        return position < count ? words.at(position) : nullptr;
    }
};

// A query's result kept in the status word: 0, or -1 when the user
// stopped its listing.
void keep_result(const command_call& call, int result) { *call.query_status = result; }

next_step run_help(const command_call& call)
{
    show_help(call.env_path);
    return next_step::go_on;
}

next_step run_name(const command_call& call)
{
    keep_result(call, find_name(call.after(1), call.after(2), call.index));
    return next_step::go_on;
}

next_step run_state(const command_call& call)
{
    keep_result(call, find_state(call.after(1), call.after(2), call.index));
    return next_step::go_on;
}

next_step run_zip(const command_call& call)
{
    keep_result(call, find_zip(call.after(1), call.index));
    return next_step::go_on;
}

next_step run_menu(const command_call& call)
{
    int drop = setup_menu(call.after(1), call.after(2), call.index, call.quiet);
    return drop != 0 ? next_step::drop_rest : next_step::go_on;
}

next_step run_quit(const command_call&) { return next_step::quit; }

struct command {
    char letter;   // upper-cased; HELP is chosen by its H
    next_step (*run)(const command_call& call);
};

constexpr command commands[] = {
    {.letter = '?', .run = run_help},  {.letter = 'H', .run = run_help},
    {.letter = 'N', .run = run_name},  {.letter = 'S', .run = run_state},
    {.letter = 'C', .run = run_state}, {.letter = 'Z', .run = run_zip},
    {.letter = 'M', .run = run_menu},  {.letter = 'Q', .run = run_quit},
    {.letter = 'X', .run = run_quit},
};

}  // namespace

int split_line(char* line, word_list& words, int capacity)
{
    if (capacity > word_slots)
        capacity = word_slots;
    for (int i = 0; i < capacity; ++i)
        words.slot[i] = nullptr;
    if (line == nullptr || line[0] == 0 || capacity < 2)
        return 0;

    int stretches = mark_quoted_stretches(line);

    // Invariant: slots 0 to count - 1 hold the words cut so far, each ended
    // in place; p is at the first character not yet looked at.
    int count = 0;
    char* p = line;
    while (count < capacity - 1) {
        while (*p == blank)
            ++p;
        if (*p == 0)
            break;
        words.slot[count++] = p;
        while (*p != 0 && *p != blank)
            ++p;
        if (*p == 0)
            break;
        *p++ = 0;
    }

    if (stretches > 0) {
        for (int i = 0; i < count; ++i)
            restore_blanks(words.slot[i]);
    }
    return count;
}

int dispatch_words(word_list& words, int count, int* query_status, const char* env_path, int quiet)
{
    if (count <= 0)
        return 0;
    if (count > word_slots)
        count = word_slots;

    int index = 0;
    const command_call call{words, count, &index, query_status, env_path, quiet};
    while (index < count) {
        char* word = words.at(index);
        if (word != nullptr && std::strlen(word) >= 2) {
            upper_case(word);
            if (std::strcmp(word, "HELP") != 0) {
                keep_result(call, find_call(word));
                ++index;
                continue;
            }
        }

        // A word of one character keeps its case: the message shows it as typed.
        const char* typed = word != nullptr ? word : "";
        char letter = upper_char(typed[0]);
        next_step step = next_step::drop_rest;
        bool known = false;
        for (const command& c : commands) {
            if (letter != 0 && c.letter == letter) {
                step = c.run(call);
                known = true;
                break;
            }
        }
        if (!known)
            std::printf("Sorry, I don't understand \"%s\".  Please retry.\n", typed);
        if (step == next_step::quit)
            return 1;
        if (step == next_step::drop_rest)
            index = count;
        ++index;
    }
    return 0;
}
