// City and state search: every record of a state, of one city in it, or of
// the cities beginning with given letters, on the state file, which is
// sorted by state and then city and keyed by the state and six characters
// of the city.
#include "queries/city_state.h"

#include <cstring>
#include <string>

#include "database/record.h"
#include "text.h"
#include "text_fold.h"

namespace {

constexpr int state_key_length = state_key_size - 1;
constexpr int city_key_length = 6;

void take_state(char* held, const char* text)
{
    std::size_t length = std::strlen(text);
    if (length > state_size - 1)
        length = state_size - 1;
    std::memcpy(held, text, length);
    held[length] = 0;
    upper_case(held);
}

// The state file is sorted by the state and the city, and its keys hold the
// state and the city's first six characters, so every line after one whose
// city sorts past the request's by those six lies past the run too. Only a
// two-letter state is known to start every key that way.
int past_city(const search_request& request, const char* wanted, const char* field)
{
    if (request.primary_length != state_size - 1)
        return 0;
    int length = city_key_length;
    if (request.wildcard == 1 && request.secondary_length < city_key_length)
        length = request.secondary_length;
    return std::strncmp(wanted, field, static_cast<std::size_t>(length)) < 0;
}

int match_state_in(const search_request& request, const char* line, int end_past_city)
{
    // The city stands right before the state, so one walk finds both.
    static_assert(state == city + 1, "the city is the field before the state");
    const char* city_start = find_field(line, city);
    const char* state_start = city_start ? next_field(city_start) : nullptr;
    char field[field_size];
    copy_field(state_start, field);
    int r = std::strcmp(request.primary_text ? request.primary_text : "", field);
    if (r < 0)
        return -1;
    if (r > 0)
        return 1;

    const char* wanted = request.secondary_text ? request.secondary_text : "";
    if (wanted[0] == 0)
        return 0;
    copy_field(city_start, field);
    if (end_past_city && past_city(request, wanted, field))
        return -1;
    if (request.wildcard == 1)
        r = compare_start(wanted, field, request.secondary_length);
    else
        r = std::strcmp(wanted, field);
    return r == 0 ? 0 : 1;
}

}  // namespace

void set_state_query(state_query& query, const char* state_source, const char* city_source)
{
    query = {};
    search_request& request = query.request;
    take_state(query.state_text, state_source);
    std::memcpy(query.key, query.state_text, std::strlen(query.state_text));

    std::size_t length = std::strlen(city_source);
    if (length > city_size - 1)
        length = city_size - 1;
    std::memcpy(query.city_text, city_source, length);
    query.city_text[length] = 0;

    char* star = std::strchr(query.city_text, '*');
    if (star != nullptr) {
        *star = 0;
        request.wildcard = 1;
    }
    upper_case(query.city_text);

    std::size_t city_chars = std::strlen(query.city_text);
    if (city_chars > city_key_length)
        city_chars = city_key_length;
    std::memcpy(query.key + 2, query.city_text, city_chars);

    request.key = query.key;
    request.secondary_text = query.city_text;
    request.primary_text = query.state_text;
    request.key_length = state_key_length;
    request.secondary_length = static_cast<int>(std::strlen(query.city_text));
    request.primary_length = static_cast<int>(std::strlen(query.state_text));
    request.compare_key = compare_state;
    request.match_record = match_state_run;
    request.file_type = 's';
    // Every line of a two-character state, or of the cities in it that
    // begin with a prefix the key holds, or of a city whose whole name it
    // holds, is a record of the run; a longer city is known only by
    // reading. Records without a state are keyed by two blanks, so a state
    // of two blanks cannot be told from them by the key.
    int city_most = request.wildcard ? city_key_length : city_key_length - 1;
    if (request.primary_length == state_size - 1 && std::strcmp(query.state_text, "  ") != 0 &&
        request.secondary_length <= city_most)
        request.key_in_run = state_key_in_run;
}

search_result search_state(const char* state_text, const char* city_text, search_cursor& cursor,
                           record_sink& sink, state_query& query)
{
    set_state_query(query, state_text, city_text);
    search_result result = run_search(query.request, cursor, sink);
    std::string city_folded;
    if ((result == search_result::no_record || result == search_result::redirect) &&
        folded_form(city_text, city_folded)) {
        state_query folded;
        set_state_query(folded, state_text, city_folded.c_str());
        result = run_search(folded.request, cursor, sink);
    }
    return result == search_result::redirect ? search_result::no_record : result;
}

int compare_state(const search_request& request, const char* key)
{
    return compare_key_start(request.key, key, request.key_length, state_key_length);
}

int state_key_in_run(const search_request& request, const char* key)
{
    const char* city_wanted = request.secondary_text ? request.secondary_text : "";
    if (std::strncmp(request.primary_text, key, state_size - 1) != 0)
        return 0;
    if (city_wanted[0] == 0)
        return 1;
    const char* city_key = key + state_size - 1;
    if (request.wildcard == 1)
        return compare_start(city_wanted, city_key, request.secondary_length) == 0;
    return std::strcmp(city_wanted, city_key) == 0;
}

int match_state(const search_request& request, const char* line)
{
    return match_state_in(request, line, 0);
}

int match_state_run(const search_request& request, const char* line)
{
    return match_state_in(request, line, 1);
}

namespace {

constexpr const char* canadian_provinces[] = {
    "AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT",
};

sink_answer first_is_enough(record_sink&, char*, int) { return sink_answer::enough; }

}  // namespace

search_result find_canadian_record(search_cursor& cursor)
{
    record_sink sink;
    sink.deliver = first_is_enough;
    // Invariant: no province before this one holds a record.
    for (const char* province : canadian_provinces) {
        state_query query;
        search_result result = search_state(province, "", cursor, sink, query);
        if (result != search_result::no_record)
            return result == search_result::fault ? result : search_result::done;
    }
    return search_result::no_record;
}
