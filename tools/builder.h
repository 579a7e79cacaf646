// The database compiler: checks callbook record lines, sorts them once for
// each of the four data files and writes every data file with its index of
// fixed-width keys, one key per block of bytes_per_key bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/files.h"
#include "database/format.h"
#include "database/record.h"
#include "progress.h"

constexpr int max_line_length = line_size - 2;          // characters before the line feed
constexpr int max_field_length = field_size - 1;        // characters of one field
constexpr int max_redirect_line = redirect_length - 1;  // a redirect line, line feed counted
constexpr int default_bytes_per_key = 4096;
constexpr int max_package_length = 32;

// One record as it will be written, its line end excluded. Fields of a
// normal record (always 15 of them) are line[start[i], start[i + 1] - 1).
struct built_record {
    std::uint32_t offset = 0;      // of the line in record_set::text
    std::uint8_t length = 0;       // of the line, at most max_line_length
    std::uint8_t redirect = 0;     // OLD,NEW: in the callsign file only
    std::uint8_t start[record_fields + 1] = {};
};

struct record_set {
    std::string text;                    // the lines back to back
    std::vector<built_record> records;   // in input order
    long redirects = 0;
};

struct build_options {
    std::string directory;
    std::string package = default_package;
    int bytes_per_key = default_bytes_per_key;
    bool crlf = false;
    progress_line* progress = nullptr;   // shown while the files are written
    std::string zip_points;              // the zip-point file, written beside them; empty: none
};

// Checks one record line (as read, line end removed) and appends it in the
// form written to the data files: field 0 in stored form, a normal record
// padded to 15 fields, a redirect record OLD,NEW kept as two. 0, or -1 with
// the reason in reason and the set unchanged.
int add_record_line(record_set& set, std::string_view line, std::string& reason);

// The field of a record as written (semicolons kept); empty for a redirect.
std::string_view record_field_text(const record_set& set, const built_record& record, int number);

// The key by which a record is sorted in the file of a type: the stored
// callsign in the order 3, 4, 5, 2, 0, 1; last name, NUL, first name;
// state blank-padded to two, city; zip code.
std::string sort_key(const record_set& set, const built_record& record, int type);

// The record's key in the index of a type: index_key_lengths[type] bytes,
// cut from the record's fields and padded with NUL bytes.
std::string index_key(const record_set& set, const built_record& record, int type);

// The records of a type's data file in their order (ties in input order).
std::vector<std::uint32_t> sorted_records(const record_set& set, int type);

// The eight files' names in the output folder.
std::string data_file_name(const std::string& package, int type);
std::string index_file_name(const std::string& package, int type);
std::string zip_points_file_name(const std::string& package);

// Makes sure files can be written into the output folder before a long
// read: 0, or -1 with the reason. A folder made for the test is removed.
int check_output_folder(const std::string& directory, std::string& reason);

// Whether a package name can name the eight files, and the reason given
// when it cannot.
bool valid_package(const std::string& package);
std::string package_refusal(const std::string& package);

// The file that a build of directory locks for as long as it runs, so that
// two builds of one folder (a cron job and a hand run) take turns: a real
// folder itself, and beside a link or a folder still to be made the file
// .NAME.kavbuild-lock, which is never removed.
std::string output_lock_path(const std::string& directory);

// Writes the eight files (and the zip-point file when there is one) under
// temporary names and renames them at the end.
// 0, or -1 with the reason and no file left behind.
int write_database(const record_set& set, const build_options& options, std::string& reason);
