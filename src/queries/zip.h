// Zip code search: the records whose zip code begins with five characters,
// or with a Canadian postal code or its first part, on the zip file.
#pragma once

#include <cstddef>

#include "database/index_search.h"

constexpr int zip_size = 6;           // 5 characters and a terminator
constexpr int postal_code_size = 8;   // K1A 0B1 and a terminator

// One zip code search: the request and the text it points at.
struct zip_query {
    char zip_text[postal_code_size] = {};
    search_request request;
};

// The length of the Canadian postal code that the first length characters
// of text are, in any case, with or without the blank (or a hyphen) in its
// middle: the forward sortation area K1A and as much of the rest as is
// given (K1A0, k1a 0b1); 0 when they are none. Written in its official form
// (K1A 0B1) into official (postal_code_size bytes) when it is not null.
std::size_t postal_code_prefix(const char* text, std::size_t length, char* official);

// Fills query for the first length characters of text: a Canadian postal
// code or its beginning, written in its official form, lists the postal
// codes that begin so; any other text counts with its first five
// characters, as typed.
void set_zip_query(zip_query& query, const char* text, std::size_t length);

// A zip code search for the first length characters of text (as
// set_zip_query takes them): its records go to the sink. query is left
// holding the search, whose zip text a miss names. done, stopped, no_record
// or fault.
search_result search_zip(const char* text, std::size_t length, search_cursor& cursor,
                         record_sink& sink, zip_query& query);
int compare_zip(const search_request& request, const char* key);
int match_zip(const search_request& request, const char* line);
// Whether an index key falls in the run: it agrees with the zip text as far
// as the matcher compares.
int zip_key_in_run(const search_request& request, const char* key);
