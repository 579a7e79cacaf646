// Callbook record layout: one data line of comma-separated fields, a
// semicolon standing for a comma inside a field; a line shorter than 20
// characters (line feed counted) is a redirect record OLD,NEW.
#pragma once

constexpr int line_size = 256;         // the line buffer, terminator included
constexpr int record_fields = 15;      // fields of a normal record
constexpr int field_size = 128;        // get_field's destination
constexpr int redirect_length = 20;    // lines shorter than this are redirects

// Field numbers of a normal record.
enum record_field {
    callsign = 0, last_name, name_suffix, first_name, middle_initial, birth_date,
    licence_date, unnamed_field, street, city, state, zip, licence_class,
    previous_callsign, previous_class
};

// Nonzero when a line as read (line feed counted) is a redirect record.
int is_redirect(const char* line);

// Cuts line in place into wanted fields: commas end fields, semicolons
// become commas, the first line feed ends the line. Missing fields point at
// one shared empty text that nothing writes through.
void split_fields(char* line, char* fields[], int wanted);

// Copies field number (from 0) of line into destination (field_size bytes),
// semicolons and any line feed kept; empty when the line has no such field.
// Never writes past destination.
char* get_field(const char* line, char* destination, int number);

// The start of field number (from 0) of line, or null when the line has no
// such field; next_field gives the start of the field after the one that
// begins at field, or null when that one is the last. For matchers that
// read two neighbouring fields in one walk.
const char* find_field(const char* line, int number);
const char* next_field(const char* field);

// Copies the field that begins at field (null: no field) into destination
// as get_field does.
char* copy_field(const char* field, char* destination);
