// Name search: by last name (a "*" makes it a prefix) and the beginning of
// a first name, on the name file.
#pragma once

#include "database/index_search.h"

constexpr int name_size = 32;     // 31 characters and a terminator
constexpr int name_key_size = 17;

// One name search: the request and the texts it points at.
struct name_query {
    char last[name_size] = {};
    char first[name_size] = {};
    char key[name_key_size] = {};
    search_request request;
};

// Fills query for a last name (a "*" makes it a prefix) and the beginning
// of a first name, both as typed.
void set_name_query(name_query& query, const char* last_text, const char* first_text);

// A name search: the records of the last name and first name, as typed,
// go to the sink; a name with letters beyond ASCII that finds nothing as
// typed is looked for as kavbuild stores it, folded to ASCII capitals.
// query is left holding the search as typed, whose texts a miss names.
// done, stopped, no_record or fault.
search_result search_name(const char* last_text, const char* first_text, search_cursor& cursor,
                          record_sink& sink, name_query& query);
int compare_name(const search_request& request, const char* key);
int match_name(const search_request& request, const char* line);
// Whether an index key falls in the run of a search without a first name:
// it begins with the prefix, or is the whole name.
int name_key_in_run(const search_request& request, const char* key);
