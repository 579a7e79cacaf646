// Index search: finds where a run of records can begin by halving the
// in-memory key table, then reads the data file forward line by line and
// hands every record of the run to whoever asked, through a record sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "database/files.h"
#include "platform/platform.h"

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
    int verbose = 0;    // diagnostics of the key's making on standard error
    // Set only where the matcher takes every line whose index key this
    // accepts (a last-name prefix without a first name, a state without a
    // city, a zip code), and the keys it accepts are one stretch of the
    // index: a block whose key and the next block's key it accepts then
    // holds nothing but records of the run. key is a key copy as the
    // comparer gets it. Null: the lines of a run must be read to be known.
    int (*key_in_run)(const search_request& request, const char* key) = nullptr;
};

constexpr int key_copy_size = 20;

// The key length that marks the lookup of a whole callsign: only there is a
// short first matching line a redirect, handed back instead of shown.
constexpr int whole_call_key_length = 6;

// The records that begin in each block of a data file, counted as the file
// was read whole through its own data stream, and the stamp of the file
// then. They hold only while that stream's file is as it was, and for
// searches whose streams read that same file: a search that finds the file
// otherwise reads.
struct block_counts {
    // before[b]: the records that begin before block b, for b from 0 to
    // numkeys (the last entry the file's whole count); empty when the file
    // was not counted, or holds a line that the reader would cut in pieces.
    std::vector<std::uint32_t> before;
    file_stamp stamp;
};

// Counts the records of entry's data file, reading stream from its start
// to its end as the search's reader takes the lines: a line ends at its
// line feed, a last line without one counts, a Ctrl-Z that ends the file
// does not. Fills counts when they hold for the file: no line long enough
// to be read in pieces, an index of two or more keys, and the file that
// entry's name leads to unchanged during the count; empty counts
// otherwise. watch, when set, is handed every byte read, in order. The
// lines counted.
long count_block_records(std::FILE* stream, const database_file& entry, block_counts& counts,
                         void (*watch)(void* context, const char* bytes, std::size_t count) = nullptr,
                         void* context = nullptr);

// What one search changes as it reads: the line buffer and the file whose
// stream it continues, and the fault that ended it. The database it reads
// (key tables, paths) is only read, so searches on many threads may share
// one; each of them needs a cursor of its own with its own line buffer and
// data streams. A search reaches the database only through its cursor.
struct search_cursor {
    database_state* source = nullptr;
    char* line = nullptr;                      // line_size bytes
    database_file* current = nullptr;          // the file find_next continues
    // This search's stream for each file of source, in the table's order;
    // null: the file's own data stream (kav's one search at a time).
    std::FILE* streams[database_types] = {};
    // What went wrong when a step answered a fault: the file, the
    // operation and the system's error.
    database_fault fault;
    // Lines this search may still read, or -1 for no limit. A search that
    // needs more answers a fault with a budget_fault, so that a
    // server can finish it where it holds up no one (kav sets none).
    long lines_left = -1;
    // The records of each block of each file of source, in the table's
    // order (database_types of them), by which whole blocks of a run that
    // the sink would only drop are passed over unread; null: none (kav).
    const block_counts* counts = nullptr;
    // For a reader whose files may change under it (kavd): the stamp of
    // each data file of source as it was loaded, in the table's order. A
    // search that ends without the record, or at the end of its run, first
    // checks that the file it read is still the one loaded, so that a file
    // written over is never told as a miss; a change found is a
    // changed_fault (cut_short_fault for a file now shorter than its index
    // needs), and sets *files_changed, after which every search of source
    // is one at once. Null: no check (kav).
    const file_stamp* loaded_stamps = nullptr;
    std::atomic<bool>* files_changed = nullptr;
};

// A sink's answer on a record, and before each further line of the run.
enum class sink_answer {
    go_on,     // the sink wants more
    enough,    // stop quietly: the sink has what it wants (a page is full)
    stopped,   // the sink's user stopped the listing
};

// Whoever asked for the records. Every record of the run is delivered in
// the cursor's line buffer, which the sink may cut up in place: the search
// reads the next line over it.
struct record_sink {
    sink_answer (*deliver)(record_sink& sink, char* line, int length) = nullptr;
    // Asked before each further line of the run is read; null when the
    // sink has nothing to say there (the pager pauses there).
    sink_answer (*before_line)(record_sink& sink) = nullptr;
    // How many of the run's next records the sink would only drop (a page
    // far into a listing), and the records that the search passed over
    // unread in their place, which the sink counts as dropped. Null: the
    // sink sees every record (the pager).
    long (*records_to_drop)(record_sink& sink) = nullptr;
    void (*passed_over)(record_sink& sink, long records) = nullptr;
    void* context = nullptr;   // the pager's state, or one request's answer
};

// Every front end searches through run_search, or through the searches
// of src/queries/ built on it (search_call, search_name, search_state,
// search_zip), with a sink of its own: kav's is the pager, kavd's a page of
// JSON, kavlog's keeps the first record. kav's front end takes the cursor
// of its one search at a time (shared_cursor).

// How a whole search ended.
enum class search_result {
    done,             // the run ended, or the sink stopped it quietly
    stopped,          // the sink's user stopped it
    no_record,        // no record of the run
    redirect,         // a whole callsign's redirect record, left in the line
    fault,            // the database could not be read, or does not hold
                      // what its index says: cursor.fault tells. Neither a
                      // miss nor an end of the run.
    chain_too_long,   // search_call: more redirects than one lookup follows
};

// The first line of a run, as find_first left it in the cursor's line.
enum class first_result {
    found,        // the first record of the run
    no_record,    // the run's place holds none of it
    end_of_file,  // the file ended before any (the line is empty)
    short_line,   // a whole-callsign lookup met a short (redirect) line
    fault,        // cursor.fault tells
};

// The next line of the cursor's file, as find_next judged it.
enum class next_result {
    record,    // a record of the run
    read_on,   // not of the run; the run goes on
    end,       // past the run, or the end of the file
    fault,     // cursor.fault tells
};

// The cursor for kav's one search at a time: the global database's own
// line buffer and streams, continuing database.current. Only kav's front
// end uses it; the search core takes whatever cursor it is given.
search_cursor shared_cursor();

// The first record of the run in the cursor's line.
first_result find_first(const search_request& request, search_cursor& cursor);

// The next line of the cursor's file into its line, judged by the matcher.
next_result find_next(const search_request& request, search_cursor& cursor);

// A whole run: its first record and every further one go to the sink.
// done, stopped, no_record, redirect or fault.
search_result run_search(const search_request& request, search_cursor& cursor,
                         record_sink& sink);

// The rest of a run after a record already delivered: done, stopped or
// fault.
search_result continue_run(const search_request& request, search_cursor& cursor,
                           record_sink& sink);

// One line (at most 255 characters) into line (line_size bytes); -1 and an
// empty buffer at the end of the file or on error.
int read_line(std::FILE* stream, char* line);
