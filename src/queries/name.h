// Name search: by last name (a "*" makes it a prefix) and the beginning of
// a first name, on the name file.
#pragma once

#include "database/index_search.h"

constexpr int name_size = 32;     // 31 characters and a terminator
constexpr int name_key_size = 17;

int find_name(const char* last_word, const char* first_word, int* index);
int compare_name(const search_request& request, const char* key);
int match_name(const search_request& request, const char* line);
