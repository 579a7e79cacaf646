// kav's searches: each asks for what its command's words do not give, hands
// the search to the core with the pager as its sink, and reports a miss.
// Words taken from the command line advance the dispatcher's index.
#include "shell/searches.h"

#include <cstdio>
#include <cstring>

#include "database/files.h"
#include "output/fault_report.h"
#include "output/pager.h"
#include "platform/platform.h"
#include "queries/callsign.h"
#include "queries/city_state.h"
#include "queries/name.h"
#include "queries/zip.h"

namespace {

constexpr int input_size = 256;
constexpr const char* white_space = " \t\n\r\v\f";

// One line of standard input without its line feed; the end of input ends
// the program.
void read_answer(char* buffer)
{
    if (platform.read_input(buffer, input_size) == nullptr)
        end_process(0);
    buffer[std::strcspn(buffer, "\n")] = 0;
}

// The prompt's own note asks for quotes around a city with a blank, so a
// city typed there in double quotes is taken without them, as the word
// splitter takes it on a command line.
void drop_enclosing_quotes(char* text)
{
    std::size_t length = std::strlen(text);
    if (length < 2 || text[0] != '"' || text[length - 1] != '"')
        return;
    std::memmove(text, text + 1, length - 2);
    text[length - 2] = 0;
}

// One listing through the pager on kav's one search at a time.
struct listing {
    pager_state pager;
    record_sink sink = pager_sink(pager);
    search_cursor cursor = shared_cursor();
};

// The end of a listing: the file it continues kept for the next search,
// a fault ended with kav's message. Whether the search found nothing.
bool missed(listing& run, search_result result)
{
    database.current = run.cursor.current;
    if (result == search_result::fault)
        end_with_fault(run.cursor.fault);
    return result == search_result::no_record;
}

int status_of(search_result result) { return result == search_result::stopped ? -1 : 0; }

}  // namespace

int find_call(const char* text)
{
    listing run;
    call_trail trail;
    search_result result = search_call(text, run.cursor, run.sink, trail);
    if (missed(run, result)) {
        std::printf("\nNo record for callsign '%s'\n", trail.ended_at);
        return 0;
    }
    if (result == search_result::chain_too_long) {
        std::printf("\nRedirect chain too long at callsign '%s'\n", trail.ended_at);
        return 0;
    }
    return status_of(result);
}

int find_name(const char* last_word, const char* first_word, int* index)
{
    char last_input[input_size];
    char first_input[input_size];

    const char* last_text = last_word;
    if (last_text != nullptr) {
        ++*index;
    } else {
        std::fputs("*** Name Search ***\n", stdout);
        std::fputs("\nInput Last Name, or ENTER to cancel: ", stdout);
        read_answer(last_input);
        // Tested before the "*" is looked for: a lone "*" cancels.
        if (std::strlen(last_input) < 2)
            return 0;
        last_text = last_input;
    }

    const char* first_text = first_word;
    if (first_text != nullptr) {
        ++*index;
    } else {
        std::fputs("\nInput First Name, or ENTER for all first names: ", stdout);
        read_answer(first_input);
        first_text = first_input;
    }

    listing run;
    name_query query;
    search_result result = search_name(last_text, first_text, run.cursor, run.sink, query);
    if (missed(run, result)) {
        // As typed, not as folded.
        std::printf("\n   No record contains the name '%s %s'\n", query.last, query.first);
        return 0;
    }
    return status_of(result);
}

int find_state(const char* state_word, const char* city_word, int* index)
{
    char state_input[input_size];
    char city_input[input_size];

    const char* state_text = state_word;
    if (state_text != nullptr) {
        ++*index;
    } else {
        std::fputs("*** State Search ***\n", stdout);
        std::fputs("\nEnter two letter state code -> ", stdout);
        read_answer(state_input);
        if (std::strlen(state_input) < 2)
            return 0;
        std::fputs("\n", stdout);
        state_text = state_input;
    }

    const char* city_text = city_word;
    if (city_text != nullptr) {
        ++*index;
    } else {
        std::fputs("*** City Name Search ***\n", stdout);
        std::fputs("(Note: use quotes for names like \"SAINT LOUIS\")\n", stdout);
        std::fputs("\nEnter city name, or RETURN for all cities -> ", stdout);
        read_answer(city_input);
        drop_enclosing_quotes(city_input);
        city_text = city_input[0] != 0 ? city_input : "*";
    }

    listing run;
    state_query query;
    search_result result = search_state(state_text, city_text, run.cursor, run.sink, query);
    if (missed(run, result)) {
        std::printf("\n   No record contains '%s %s'\n", query.state_text, query.city_text);
        return 0;
    }
    return status_of(result);
}

int find_zip(const char* word, int* index)
{
    const char* text = word;
    std::size_t length = 0;
    char input[input_size];
    if (word != nullptr) {
        ++*index;
        length = std::strlen(word);
    } else {
        std::fputs("*** Zipcode Search ***\n", stdout);
        std::fputs("\nInput ZIP Code: ", stdout);
        if (platform.read_input(input, input_size) == nullptr)
            end_process(0);
        // The zip code is the first word of the line, so leading blanks
        // and a short line end find the same records as the word after Z.
        // A postal code typed with its blank is one.
        text = input + std::strspn(input, white_space);
        if (*text == 0)
            return 0;
        length = std::strcspn(text, white_space);
        std::size_t postal = postal_code_prefix(text, std::strcspn(text, "\r\n"), nullptr);
        if (postal > length)
            length = postal;
    }

    listing run;
    zip_query query;
    search_result result = search_zip(text, length, run.cursor, run.sink, query);
    if (missed(run, result)) {
        std::printf("\n   No records containing zipcode '%s'\n", query.zip_text);
        return 0;
    }
    return status_of(result);
}
