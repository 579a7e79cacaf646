// Callsign lookup: whole callsigns, digit and suffix, or bare suffixes, on
// the callsign file ordered suffix, digit, prefix; redirect records of whole
// callsigns are followed to the new callsign.
#pragma once

#include "database/index_search.h"

constexpr int call_copy_size = 12;       // working copy: 11 characters
constexpr int call_key_size = 13;        // key area: 12 characters
constexpr int redirect_depth_limit = 16; // redirects followed in one lookup

int find_call(const char* text);
int set_call(search_request& request, char* key_area);
int compare_call(const search_request& request, const char* key);
int match_call(const search_request& request, const char* line);
