// Database location and file tables: the four index and data files of the
// callbook, found on a drive at start-up, the key tables mapped from their
// index files (or read whole into memory where they cannot be) and the
// data files held open for the whole run.
#pragma once

#include <cstdio>

#include "database/record.h"

constexpr int header_size = 48;
constexpr int database_types = 4;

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
    char* index_path = nullptr;
    char* data_path = nullptr;
};

struct database_state {
    database_file files[database_types] = {
        {'c', 6}, {'n', 16}, {'s', 8}, {'z', 5},
    };
    char drive_letter = 0;
    char* data_directory = nullptr;
    const char* package = nullptr;
    char line[line_size] = {};             // the line most recently read
    database_file* current = nullptr;   // the file get_next continues
    int verbose = 0;                    // diagnostics on standard error
};
extern database_state database;

// Finds the database (probing drives C to Z, or only drive), loads every
// index and opens every data file; ends the process when it cannot.
void locate_database(const char* package, char probe_suffix, char drive, const char* directory);

void load_index(database_file& entry);
void open_data_file(database_file& entry);

// The loader of a program that lives on when a load fails (kavd): finds and
// loads the database into target as locate_database does, writing the same
// messages (the location line to announce, unless it is null), and hands
// back the status with which kav would end: 0 loaded, 2 not found, 1 a file
// that cannot be read. A failed load leaves in target what it had got;
// release_database gives it back.
int load_database(database_state& target, const char* package, char probe_suffix, char drive,
                  const char* directory, std::FILE* announce);
// The steps of load_database for one file; 0, or 1 after the report.
int read_index(database_state& source, database_file& entry);
int open_data(database_state& source, database_file& entry);

// Another read-only stream on a file's data, buffered as the file's own;
// null with errno set when it cannot be opened. For a search that must not
// share the file's stream position (a kavd worker's).
std::FILE* open_data_stream(const database_file& entry);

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
