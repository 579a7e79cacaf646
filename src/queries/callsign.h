// Callsign lookup: whole callsigns, digit and suffix, or bare suffixes, on
// the callsign file ordered suffix, digit, prefix; redirect records of whole
// callsigns are followed to the new callsign.
#pragma once

#include "database/index_search.h"

constexpr int call_copy_size = 12;       // working copy: 11 characters
constexpr int call_key_size = 13;        // key area: 12 characters
constexpr int redirect_depth_limit = 16; // redirects followed in one lookup

// The redirects that one callsign lookup followed, and where it ended.
struct call_trail {
    int redirects = 0;
    char from[redirect_depth_limit][call_copy_size] = {};   // old callsigns, as looked up
    char to[redirect_depth_limit][call_copy_size] = {};     // their new callsigns
    // The text of the last lookup: the text given, or the last new callsign.
    const char* ended_at = nullptr;
};

// A callsign looked up as typed at the prompt: the records of the whole
// callsign (following its redirects), or of the digit and suffix, or of the
// suffix go to the sink. done, stopped, no_record, fault, or chain_too_long
// when the redirects run deeper than redirect_depth_limit.
search_result search_call(const char* text, search_cursor& cursor, record_sink& sink,
                          call_trail& trail);

int set_call(search_request& request, char* key_area);
int compare_call(const search_request& request, const char* key);
int match_call(const search_request& request, const char* line);
