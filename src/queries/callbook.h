// Callbook: the database as the front ends beside kav's shell open and ask
// it (kavd, kavlog): found in a host folder or where kav finds it, searched
// on cursors of their own, and its faults told in the user's words.
#pragma once

#include <cstdio>
#include <string>

#include "database/files.h"
#include "database/index_search.h"
#include "queries/callsign.h"

// Opens the database in folder into files: a host folder, or L:\folder on
// a drive as Windows names it; empty: KAVPATH and KAVDRV as kav reads them.
// Loads every index and opens every data file, writing the location line
// to announce unless it is null. 0, or the status with which kav would end
// (2 not found, 1 a file that cannot be read) and the fault; what a failed
// open got, release_database gives back.
int open_callbook_folder(database_state& files, const std::string& folder, std::FILE* announce,
                         database_fault& fault);

// The zip-point file beside the data files, as the program names paths
// (L:\folder\callbkzip.txt).
std::string zip_points_path(const database_state& files);

// A cursor of one thread on files: its line buffer (line_size bytes), its
// own data stream for each file in the table's order (null: the files'
// own streams), and the files' block counts (null: none).
search_cursor callbook_cursor(database_state& files, char* line,
                              std::FILE* const* streams = nullptr,
                              const block_counts* counts = nullptr);

// Whether a lookup found the one record it asks for.
enum class lookup_result {
    found,       // the record is in line
    not_found,   // no record (line empty)
    failed,      // the database could not be read: cursor.fault tells
};

// The first record that search_call finds for text, as stored (its line
// feed kept), into line; a redirect record is none.
lookup_result first_record_of_call(const char* text, search_cursor& cursor, std::string& line,
                                   call_trail& trail);

// A fault in the user's words: the file as a host path, what was being
// done and the system's text.
std::string fault_text(const database_fault& fault);
