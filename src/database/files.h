// Database location and file tables: the four index and data files of the
// callbook, found on a drive at start-up, the key tables mapped from their
// index files (or read whole into memory where they cannot be) and the
// data files held open for the whole run.
#pragma once

#include <cstdio>
#include <string>

#include "database/faults.h"
#include "database/format.h"
#include "database/record.h"

struct database_file {
    int type_letter = 0;                // c, n, s or z
    int keylen = 0;                     // bytes per key
    std::FILE* data_stream = nullptr;
    char header[header_size] = {};      // raw index header
    int bytesperkey = 0;
    int numkeys = 0;
    // numkeys * keylen bytes, read-only once loaded: a copy followed by a
    // NUL, or the index file's own bytes in its view (key_view).
    const char* keys = nullptr;
    const char* key_view = nullptr;     // the whole index file, when mapped
    // The index file held open, checked and left to be mapped when a
    // search first needs its table (-1 when there is none such).
    int table_handle = -1;
    int stream_buffered = 0;            // data_stream has its buffer of a block
    char* index_path = nullptr;
    char* data_path = nullptr;
};

struct database_state {
    database_file files[database_types] = {
        {type_letters[callsign_type], index_key_lengths[callsign_type]},
        {type_letters[name_type], index_key_lengths[name_type]},
        {type_letters[state_type], index_key_lengths[state_type]},
        {type_letters[zip_type], index_key_lengths[zip_type]},
    };
    char drive_letter = 0;
    char* data_directory = nullptr;
    const char* package = nullptr;
    int in_installed_folder = 0;        // found in the folder installed with the program
    // The option with which the program names a database's folder (kavd's
    // and kavlog's "--db"), offered where the not-found advice would name
    // KAVPATH; null for kav, whose way is KAVPATH.
    const char* folder_option = nullptr;
    char line[line_size] = {};             // the line most recently read
    database_file* current = nullptr;   // the file kav's next search step continues
    int verbose = 0;                    // diagnostics on standard error
    // A long-lived reader (kavd) keeps its own copy of every key table, so
    // that an index file changed in place never changes its answers, and
    // has every search check that the data file still holds what the index
    // promises. kav maps the tables and trusts the files: its runs are short.
    int own_copies = 0;
    // kav's one-shot lookup needs one file of four: each index is opened
    // and its header and length checked at the load as ever, each data
    // file opened and its length checked, and the table is mapped and the
    // data stream given its buffer when a search first needs them.
    int map_when_searched = 0;
};
extern database_state database;

// Finds the database (probing drives C to Z, or only drive; then, when
// neither drive nor directory is given, the data folder the program was
// installed with), loads every index and opens every
// data file into target, writing the location line to announce unless it
// is null. 0 loaded; else the fault, and the status with which kav ends: 2
// not found, 1 a file that cannot be read. A failed load leaves in target
// what it had got; release_database gives it back.
int locate_database(database_state& target, const char* package, char probe_suffix, char drive,
                    const char* directory, std::FILE* announce, database_fault& fault);

// The steps of locate_database for one file of source: 0, or 1 with the
// fault. load_index reads the key table; open_data_file opens the data
// stream (nothing when it is open already) and refuses a data file shorter
// than its index needs.
int load_index(database_state& source, database_file& entry, database_fault& fault);
// The key table of an entry for a search: mapped (or read) now when its
// load left that to the first search, loaded whole when it was never
// loaded. 0, or 1 with the fault.
int load_key_table(database_state& source, database_file& entry, database_fault& fault);
// Gives an open data stream its buffer of a block before its first read,
// where the load left that to the search.
void buffer_data_stream(database_file& entry);
int open_data_file(database_state& source, database_file& entry, database_fault& fault);

// The folder of the database ("L:\folder") when it was found in the folder
// installed with the program, where the help and start-up files are looked
// for as well; empty when it was found anywhere else.
std::string installed_database_folder();

// The data folder installed with the program ("L:\folder"), whichever
// database is in use; empty when the program knows of none.
std::string installed_data_folder();

// The fewest bytes the data file of a loaded entry can hold: up to the start
// of its last block (a file of one block, whose index has a second key past
// its end, needs only to hold something).
long long data_bytes_needed(const database_file& entry);

// Another read-only stream on a file's data, buffered as the file's own;
// null with errno set when it cannot be opened. For a search that must not
// share the file's stream position (a kavd worker's).
std::FILE* open_data_stream(const database_file& entry);
// The same for a search of its own among many threads (a kavd worker's):
// its seeks cost nothing and each of its reads is one read at an offset.
std::FILE* open_search_stream(const database_file& entry);

// Reads a number as C's atol does, from the first byte of a header field.
// Returns 0 and leaves value unchanged when no number stands there.
int parse_header_number(const char* field, long* value);
// The same, with end taken as the end of the text (the header is not
// terminated). A number too large for a long reads as the largest one.
int parse_header_number(const char* field, const char* end, long* value);

// Closes the data streams, frees the key tables and path texts and resets
// the whole state: kavd gives back a database it no longer serves; tests
// use the form without an argument, on the global one.
void release_database(database_state& target);
void release_database();
