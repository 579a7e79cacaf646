// ADIF logs in their .adi form: an optional header ended by <EOH>, then
// contacts, each a run of fields <NAME:LENGTH> or <NAME:LENGTH:TYPE> (the
// length in bytes) ended by <EOR>, with any text between fields. The log is
// read a piece at a time (the header, one contact, the text after the last
// contact) and each piece keeps its bytes exactly as they stand, so that
// writing the pieces back one after the other gives the log unchanged.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The most bytes one piece of a log may hold: a contact, or the header,
// with the text before it. Memory stays bounded by it however long the log.
constexpr std::size_t largest_piece_bytes = 16u << 20;
// The longest tag read: a field name, its length and its type.
constexpr std::size_t largest_tag_bytes = 1024;

enum adif_piece_kind { adif_header, adif_contact, adif_tail };

// One field of a piece, as offsets into its bytes.
struct adif_field {
    std::size_t tag = 0;           // its '<'
    std::size_t name = 0;          // the name as written, any case
    std::size_t name_length = 0;
    std::size_t type = 0;          // the type indicator, when given
    std::size_t type_length = 0;
    std::size_t data = 0;          // the value, just after the tag's '>'
    std::size_t data_length = 0;
};

struct adif_piece {
    adif_piece_kind kind = adif_tail;
    std::string bytes;              // every byte of the piece as read
    std::vector<adif_field> fields;
    std::size_t end_tag = 0;        // the '<' of <EOR> or <EOH>
    long long offset = 0;           // where the piece begins in the log
    long number = 0;                // a contact's number, from 1
};

// A log refused: where and why.
struct adif_error {
    long long offset = 0;           // byte of the log, from 0
    long contact = 0;               // the contact it lies in, from 1 (a header counts as the first)
    std::string reason;
};

// Where the log's bytes come from: a stream, or a text (the tests').
struct adif_source {
    // Fills buffer with at most size bytes; 0 at the end; -1 on a read error.
    long (*read)(void* context, char* buffer, std::size_t size) = nullptr;
    void* context = nullptr;
};
adif_source stream_source(std::FILE* stream);

struct adif_reader {
    adif_source source;
    std::string buffer;             // bytes read; those from start on not yet handed out
    std::size_t start = 0;
    long long buffer_offset = 0;    // where start lies in the log
    bool ended = false;             // the source has no more bytes
    bool read_failed = false;
    int read_error = 0;             // errno of the failed read
    bool header_possible = true;    // before the first piece
    long contacts = 0;              // contacts handed out
};

adif_reader open_reader(adif_source source);

// The next piece of the log: 1 and the piece; 0 at the end of the log; -1
// and the error when the log is malformed (or cannot be read: the reason
// then says so). After -1 the reader hands out nothing more.
int read_piece(adif_reader& reader, adif_piece& piece, adif_error& error);

// Whether two field names are the same in any case.
bool same_field_name(std::string_view a, std::string_view b);

// The field of a piece whose name is name, in any case; null when none.
const adif_field* find_field(const adif_piece& piece, std::string_view name);
std::string_view field_name(const adif_piece& piece, const adif_field& field);
std::string_view field_value(const adif_piece& piece, const adif_field& field);

// Whether a value holds nothing but blanks.
bool is_blank(std::string_view value);

// The contact's value of a field without the blanks and tabs at its ends;
// empty when the field is left out or blank.
std::string_view contact_value(const adif_piece& contact, std::string_view name);

// The contact's value of a field as a whole number of at most four digits
// (DXCC, CQZ, ITUZ); -1 when it holds none.
int contact_number(const adif_piece& contact, std::string_view name);

// A field's tag and value as a log writes them: <NAME:LENGTH>VALUE, or
// <NAME:LENGTH:TYPE>VALUE when type is not empty.
std::string field_text(std::string_view name, std::string_view type, std::string_view value);
// The same, written at the end of out.
void append_field(std::string& out, std::string_view name, std::string_view type,
                  std::string_view value);
