// Zip code search: the records whose zip code begins with five characters,
// on the zip file.
#pragma once

#include <cstddef>

#include "database/index_search.h"

constexpr int zip_size = 6;       // 5 characters and a terminator

// One zip code search: the request and the text it points at.
struct zip_query {
    char zip_text[zip_size] = {};
    search_request request;
};

// Fills query for the first length characters of text (at most five count).
void set_zip_query(zip_query& query, const char* text, std::size_t length);

// kav's zip code search: asks for the code when no word gives it, lists
// through the pager, reports a miss.
int find_zip(const char* word, int* index);
int compare_zip(const search_request& request, const char* key);
int match_zip(const search_request& request, const char* line);
