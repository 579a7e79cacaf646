// Index search: finds where a run of records can begin by halving the
// in-memory key table, then reads the data file forward line by line.
#pragma once

#include <cstdio>

struct search_request {
    const char* key = nullptr;
    const char* secondary_text = nullptr;
    const char* primary_text = nullptr;
    int key_length = 0;
    int secondary_length = 0;
    int primary_length = 0;
    // Sign: positive when the request sorts after the index key.
    int (*compare_key)(const search_request& request, const char* key) = nullptr;
    // 0 a record of the run, positive read on, negative past the run.
    int (*match_record)(const search_request& request, const char* line) = nullptr;
    int wildcard = 0;
    char file_type = 0;
};

constexpr int key_copy_size = 20;

// The key length that marks the lookup of a whole callsign: only there is a
// short first matching line a redirect, handed back instead of shown.
constexpr int whole_call_key_length = 6;

// 0 first record emitted; 1 no such record; -1 end of file, or a short
// (redirect) line found by a whole-callsign lookup, left in the line buffer.
int get_first(const search_request& request);

// The matcher's answer on the next line of the latest get_first's file;
// -1 at its end.
int get_next(const search_request& request);

// One line (at most 255 characters) into the line buffer; -1 and an empty
// buffer at the end of the file or on error.
int read_line(std::FILE* stream);
