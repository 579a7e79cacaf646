// City and state search: every record of a state, of one city in it, or of
// the cities beginning with given letters, on the state file.
#pragma once

#include "database/index_search.h"

constexpr int city_size = 100;    // 99 characters and a terminator
constexpr int state_key_size = 9;
constexpr int state_size = 3;    // 2 characters and a terminator

// One state and city search: the request and the texts it points at.
struct state_query {
    char state_text[state_size] = {};
    char city_text[city_size] = {};
    char key[state_key_size] = {};
    search_request request;
};

// Fills query for a state and a city (empty: every city; a "*" ends a
// prefix), both as typed.
void set_state_query(state_query& query, const char* state_text, const char* city_text);

// A state and city search: the records of the state and city, as typed
// (empty or "*": every city), go to the sink; a city with letters beyond
// ASCII that finds nothing as typed is looked for folded, as kavbuild
// stores it. query is left holding the search as typed, whose texts a miss
// names. done, stopped, no_record or fault.
search_result search_state(const char* state_text, const char* city_text, search_cursor& cursor,
                           record_sink& sink, state_query& query);
int compare_state(const search_request& request, const char* key);
int match_state(const search_request& request, const char* line);
// Whether an index key falls in the run of a search whose key tells it:
// the state's, and the city's prefix or whole name where one is given.
int state_key_in_run(const search_request& request, const char* key);
// match_state's answers, except that the run also ends (-1) at the first
// line of the requested state that sorts past the city by the order the
// index keys rely on: the state and the city's first six characters.
int match_state_run(const search_request& request, const char* line);

// The terms of the Canadian certificate list ask that its licence and its
// source be told wherever its records are shown: two sentences, each a
// line at a terminal.
constexpr const char* canadian_licence =
    "Contains information licensed under the Open Government Licence - Canada.";
constexpr const char* canadian_source = "Source: Innovation, Science and Economic Development Canada.";

// Whether the database holds a record of Canada, of one of its provinces or
// territories as the state field holds them (AB to YT): done when it does,
// no_record when it does not, fault when it cannot be read.
search_result find_canadian_record(search_cursor& cursor);
