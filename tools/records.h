// Record lines as kavbuild checks and keeps them: each line in the form it
// is written to the data files, its fields' places noted once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/format.h"
#include "database/record.h"

constexpr int max_line_length = line_size - 2;          // characters before the line feed
constexpr int max_field_length = field_size - 1;        // characters of one field
constexpr int max_redirect_line = redirect_length - 1;  // a redirect line, line feed counted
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

// Checks one record line (as read, line end removed) and appends it in the
// form written to the data files: field 0 in stored form, a normal record
// padded to 15 fields, a redirect record OLD,NEW kept as two. 0, or -1 with
// the reason in reason and the set unchanged.
int add_record_line(record_set& set, std::string_view line, std::string& reason);

// The field of a record as written (semicolons kept); empty for a redirect.
std::string_view record_field_text(const record_set& set, const built_record& record, int number);

// Whether a package name can name the eight files, and the reason given
// when it cannot.
bool valid_package(const std::string& package);
std::string package_refusal(const std::string& package);
