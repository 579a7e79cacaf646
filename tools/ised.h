// The import of the Canadian amateur certificates: amateur_delim.txt, the
// list of every certificate that the Canadian regulator (Innovation,
// Science and Economic Development Canada) republishes nightly in
// amateur_delim.zip, read from the archive as published, from the text
// itself or from a folder holding it. Every certificate becomes one record:
// its holder (a club's name, with the trustee kept beside it), address,
// province and postal code, and one class letter for its qualifications.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "builder.h"

// The member of the archive, and the fields of a line in their published
// order: a certificate a line, fields separated by ;, never quoted.
constexpr char ised_member[] = "amateur_delim.txt";
constexpr int ised_fields = 18;
extern const char* const ised_header[ised_fields];

// Room given to each field of a record made from the list; all of them
// together, with the 14 commas, fit the 254 characters of a line.
constexpr std::size_t ised_name_room = 31;        // surname, first name
constexpr std::size_t ised_club_room = 55;        // both name fields of a club
constexpr std::size_t ised_trustee_room = 40;     // a club's trustee, first name first
constexpr std::size_t ised_street_room = 60;
constexpr std::size_t ised_city_room = 60;
constexpr std::size_t ised_postal_room = 10;

// How many skipped lines the summary names.
constexpr std::size_t ised_skipped_named = 10;

// A line passed over, for the summary.
struct ised_skipped_line {
    long line = 0;            // in the file, the header being line 1
    std::string callsign;     // its first field as written, cut short
    std::string why;          // "17 fields", "callsign does not fit"; or the fields left empty
};

struct ised_counts {
    std::string shown;             // the list as messages name it
    long lines = 0;                // certificate lines read, the header not counted
    long certificates = 0;         // records made
    long clubs = 0;                // of them
    long other_fields = 0;         // lines with another number of fields than 18
    long bad_callsign = 0;         // callsigns that do not fit the stored form
    long mended = 0;               // lines whose stray ; was placed
    long in_doubt = 0;             // written without the fields in doubt
    long doubt_by_field[ised_fields] = {};
    std::vector<ised_skipped_line> skipped;      // the first ised_skipped_named
    std::vector<ised_skipped_line> left_empty;   // every line written without fields in doubt
};

// The qualifications held, from the fields qual_a to qual_e.
struct ised_qualifications {
    bool basic = false;       // A
    bool morse_5 = false;     // B, Morse at 5 words a minute
    bool morse_12 = false;    // C, Morse at 12 words a minute
    bool advanced = false;    // D
    bool honours = false;     // E, Basic with Honours
};

// The record's class letter for a set of qualifications: the highest of
// Advanced, Basic with Honours and Basic, told apart by the highest Morse
// qualification; 0 when none is held. No letter is one of the US classes
// (N T P G A E).
//                 no Morse   5 wpm   12 wpm
//   Basic            B         C       F
//   Honours          H         I       J
//   Advanced         D         K       L
//   (none)           -         M       O
char ised_class(const ised_qualifications& held);

// A postal code in its official form: six letters and digits, LDL DLD, as
// K1A 0B1 whatever their case, blanks or hyphen in the text; any other text
// cleaned as a field and cut to ised_postal_room.
std::string ised_postal_code(std::string_view text);

// The record line (15 fields, the callsign in its stored form) for the
// fields of one certificate line, into line; false when its callsign does
// not fit the stored form. club tells whether it is a club's.
bool ised_record_line(const std::string_view fields[ised_fields], std::string& line, bool& club);

// Reads the list of source (the zip archive as published, the text itself,
// or a folder holding it) and adds a record for every certificate to set.
// 0, or -1 with the reason: a source that cannot be read, a damaged
// archive, no list in it, a header that is not the published one, a list
// cut short (its last line without a line end).
int read_ised(const std::string& source, record_set& set, ised_counts& counts, std::string& reason);

// The summary written to standard error after the files are written.
std::string ised_summary(const ised_counts& counts, const std::string& package);
