// Callbook record layout: one data line of comma-separated fields, a
// semicolon standing for a comma inside a field; a line shorter than 20
// characters (line feed counted) is a redirect record OLD,NEW.
#pragma once

#include <string>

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

// A split copy of one record line: fields point into text; redirect is
// nonzero for a redirect record.
struct split_record {
    char text[line_size];
    char* fields[record_fields];
    int redirect;
};
// Copies line (cut to the buffer) into record and splits it.
void split_record_line(const char* line, split_record& record);

// First name, middle initial, last name and suffix, single blanks between
// those present; initial_mark follows the initial (kav's layouts write
// "J."; the services' shapes the letter alone).
std::string full_name(char* const fields[], const char* initial_mark = "");

// A callsign field without the blank of its stored form (W 1ABC as W1ABC).
std::string without_blanks(const char* text);

// The licence classes of both countries: the US operator classes, and the
// letters kavbuild gives the Canadian certificates, the level told apart
// by the Morse qualification held. No letter is in both.
enum class licence_country { us, canada };
struct licence_class_row {
    char letter;
    const char* name;
    licence_country country;
    int level;       // a Canadian certificate: 0 basic, 1 honours, 2 advanced, 3 Morse alone
    int morse_wpm;   // a Canadian certificate's Morse qualification: 0, 5 or 12
};
extern const licence_class_row licence_classes[];
extern const int licence_class_count;

// The row of a class field (one letter); null for any other text.
const licence_class_row* licence_class_of(const char* class_letter);

// The spelled-out name of a licence class letter, US or Canadian; empty for
// any other.
const char* class_name(const char* class_letter);

// The Morse qualification, in words a minute (0 none, 5 or 12), that a
// Canadian class letter tells; -1 for any other letter.
int morse_wpm(const char* class_letter);

// The letter of a Canadian certificate of a level (as in the rows) with a
// Morse qualification; 0 when no class is held.
char canadian_class_letter(int level, int wpm);
