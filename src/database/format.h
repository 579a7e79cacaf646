// The database's form on disc, as kav reads it and kavbuild writes it: four
// data files of record lines, each sorted for one search, and an index for
// each, a 48-byte header and then one fixed-width key per block of the data
// file. This is the one place that spells that form out.
#pragma once

#include <string>
#include <string_view>

#include "text.h"

// The four files, in the order of the database's file table.
constexpr int database_types = 4;
enum database_type { callsign_type = 0, name_type, state_type, zip_type };

// The letter that ends each file's base name (callbkc.idx), the length of
// its index keys, and the label its index header carries.
constexpr char type_letters[database_types] = {'c', 'n', 's', 'z'};
constexpr int index_key_lengths[database_types] = {6, 16, 8, 5};
constexpr const char* index_labels[database_types] = {
    "callsign", "name", "state and city", "zip code",
};

// The index header: the label (dataname), then three decimal numbers as
// NUL-padded texts, bytes of data file per key, keys, and bytes per key.
constexpr int header_size = 48;
constexpr int dataname_offset = 0;
constexpr int dataname_size = 16;
constexpr int bytesperkey_offset = 16;
constexpr int bytesperkey_size = 8;
constexpr int numkeys_offset = 24;
constexpr int numkeys_size = 8;
constexpr int keylen_offset = 32;
constexpr int keylen_size = 16;
// The build that wrote the index, in the last bytes of the keylen field,
// past its number's NUL: eight letters and digits that the four indexes of
// one build share. An index of an older build holds NUL bytes there: it has
// no build id.
constexpr int build_id_offset = 40;
constexpr int build_id_size = 8;
constexpr int max_header_number = 9999999;      // 7 digits and a NUL in 8 bytes
constexpr long max_block_offset = 2147483647;   // block offsets are 32-bit signed

// The base name of the files kav opens, and the two kinds of file.
constexpr char default_package[] = "callbk";
constexpr char index_extension[] = "idx";
constexpr char data_extension[] = "dat";

// A data file, like every text file of a DOS disc, may end with Ctrl-Z.
constexpr char data_end_mark = ctrl_z;

// A callsign is stored in six columns: a prefix of one or two letters
// blank-padded to two, the digit, a suffix of one to three letters
// blank-padded to three ("W 1ABC", "KA1XY "). The callsign file and its
// index are ordered by suffix, digit, prefix: these stored positions.
constexpr int stored_size = 6;
constexpr int index_call_order[stored_size] = {3, 4, 5, 2, 0, 1};

// The stored form of a callsign written plainly (W1ABC, ka1xyz) or already
// stored (W 1ABC, W 1AB): prefix of 1 or 2 letters blank-padded to two, the
// digit, suffix of 1 to 3 letters blank-padded to three, upper-cased.
// 0 and the six characters in stored, or -1 when the text does not fit.
int stored_form(std::string_view text, char stored[stored_size]);

// The callsign as a user types it: the stored form without its blanks.
std::string plain_form(std::string_view stored);

// Writes the 48-byte index header of a type's file, with the build id
// (build_id_size characters) when build_id is not null.
void make_index_header(char header[header_size], int type, int bytes_per_key, int numkeys,
                       const char* build_id = nullptr);

// The header's three numbers as the loader reads them, make_index_header's
// reader: each from its field's first byte to the first byte that is not a
// digit, which may lie in the next field (only the header's end stops it).
// A field where no number stands leaves its value as it was.
void read_index_header(const char header[header_size], long& bytesperkey, long& numkeys,
                       long& keylen);

// Whether a header carries a build id (its build id bytes are not all NUL).
bool has_build_id(const char header[header_size]);

// Whether the headers of the four indexes are of one build: those that
// carry a build id carry the same one. An index without one (of an older
// build, or made by hand) cannot be told and is not held against the rest.
bool same_build(const char* const headers[database_types]);

// A file's name in its folder: package, type letter, extension.
std::string database_file_name(std::string_view package, char type_letter, const char* extension);

// The zip-point file that may lie beside the eight: the package name and
// this (callbkzip.txt).
constexpr char zip_points_suffix[] = "zip.txt";
std::string zip_points_file_name(std::string_view package);

// The six stored characters of text rearranged into index order. The text
// ends at its terminator or line feed; positions past its end read as NUL,
// so nothing behind a short text is read.
void index_order(const char* text, char ordered[stored_size]);
