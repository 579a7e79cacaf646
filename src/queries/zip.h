// Zip code search: the records whose zip code begins with five characters,
// on the zip file.
#pragma once

#include "database/index_search.h"

constexpr int zip_size = 6;       // 5 characters and a terminator

int find_zip(const char* word, int* index);
int compare_zip(const search_request& request, const char* key);
int match_zip(const search_request& request, const char* line);
