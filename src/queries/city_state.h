// City and state search: every record of a state, of one city in it, or of
// the cities beginning with given letters, on the state file.
#pragma once

#include "database/index_search.h"

constexpr int city_size = 100;    // 99 characters and a terminator
constexpr int state_key_size = 9;

int find_state(const char* state_word, const char* city_word, int* index);
int compare_state(const search_request& request, const char* key);
int match_state(const search_request& request, const char* line);
