// Index search: finds where a run of records can begin by halving the
// in-memory key table, then reads the data file forward line by line and
// hands every record of the run to whoever asked, through a record sink.
#pragma once

#include <cstdio>

#include "database/files.h"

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

// What one search changes as it reads: the line buffer and the file whose
// stream it continues. The database it reads (key tables, paths) is only
// read, so searches on many threads may share one; each of them needs a
// cursor of its own with its own line buffer and data streams.
struct search_cursor {
    database_state* source = nullptr;
    char* line = nullptr;                      // line_size bytes
    database_file* current = nullptr;          // the file find_next continues
    // This search's stream for each file of source, in the table's order;
    // null: the file's own data stream (kav's one search at a time).
    std::FILE* streams[database_types] = {};
};

// Whoever asked for the records. Every record of the run is delivered in
// the cursor's line buffer, which the sink may cut up in place: the search
// reads the next line over it.
struct record_sink {
    // 0 go on, 1 stop quietly (enough records), -1 stopped by the user.
    int (*deliver)(record_sink& sink, char* line, int length) = nullptr;
    // Asked before each further line of the run is read, with the same
    // answers; null when the sink has nothing to say there (the pager
    // pauses there).
    int (*before_line)(record_sink& sink) = nullptr;
    void* context = nullptr;   // the pager's state, or one request's answer
};

// Results of a whole search.
constexpr int search_done = 0;          // the run ended, or the sink stopped it quietly
constexpr int search_stopped = -1;      // the sink's user stopped it
constexpr int search_no_record = 1;     // no record of the run
constexpr int search_redirect = 2;      // a whole callsign's redirect record, left in the line

// The cursor for kav's one search at a time: the database's own line
// buffer and streams, continuing database.current.
search_cursor shared_cursor();

// The first record of the run in the cursor's line: 0 found; 1 no such
// record; -1 end of file, or a short (redirect) line found by a
// whole-callsign lookup.
int find_first(const search_request& request, search_cursor& cursor);

// The matcher's answer on the next line of the cursor's file; -1 at its end.
int find_next(const search_request& request, search_cursor& cursor);

// A whole run: its first record and every further one go to the sink.
int run_search(const search_request& request, search_cursor& cursor, record_sink& sink);

// The rest of a run after a record already delivered: search_done or
// search_stopped.
int continue_run(const search_request& request, search_cursor& cursor, record_sink& sink);

// find_next on the shared cursor, continuing get_first's file: the step
// the tests take between records.
int get_next(const search_request& request);

// One line (at most 255 characters) into the line buffer; -1 and an empty
// buffer at the end of the file or on error.
int read_line(std::FILE* stream);
int read_line(std::FILE* stream, char* line);
