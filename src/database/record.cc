// Callbook record layout: a data line is comma-separated fields with no
// quoting; a semicolon stands for a comma inside a field. Lines shorter than
// 20 characters as read are redirect records (old callsign, new callsign).
#include "database/record.h"

#include <cstring>

namespace {

// The text every missing field refers to. It is const on purpose: a write
// through a field reference to it faults instead of changing every empty
// field of every later record.
constexpr char empty_field[1] = "";

}  // namespace

int is_redirect(const char* line)
{
    return std::strlen(line) < static_cast<std::size_t>(redirect_length);
}

void split_fields(char* line, char* fields[], int wanted)
{
    for (int f = 0; f < wanted; ++f)
        fields[f] = const_cast<char*>(empty_field);

    int stored = 0;
    if (stored < wanted)
        fields[stored++] = line;
    // One pass: the first line feed ends the line.
    for (char* p = line; *p; ++p) {
        if (*p == '\n') {
            *p = '\0';
            break;
        }
        if (*p == ',') {
            // Every comma ends a field, even past the last one wanted, so
            // the last stored field never runs into the unwanted ones.
            *p = '\0';
            if (stored < wanted)
                fields[stored++] = p + 1;
        } else if (*p == ';') {
            *p = ',';
        }
    }
}

const char* find_field(const char* line, int number)
{
    // The fields are short, so a plain loop beats a library search per
    // comma.
    const char* p = line;
    for (int f = 0; f < number; ++p) {
        if (*p == '\0')
            return nullptr;
        if (*p == ',')
            ++f;
    }
    return p;
}

const char* next_field(const char* field)
{
    for (const char* p = field; *p; ++p)
        if (*p == ',')
            return p + 1;
    return nullptr;
}

char* copy_field(const char* field, char* destination)
{
    // A field longer than the destination is cut to what fits.
    int length = 0;
    if (field) {
        while (length < field_size - 1 && field[length] != ',' && field[length] != '\0') {
            destination[length] = field[length];
            ++length;
        }
    }
    destination[length] = '\0';
    return destination;
}

char* get_field(const char* line, char* destination, int number)
{
    return copy_field(find_field(line, number), destination);
}

void split_record_line(const char* line, split_record& record)
{
    // A line as read is shorter than its buffer; a longer text is cut.
    std::size_t length = std::strlen(line);
    record.redirect = length < static_cast<std::size_t>(redirect_length);
    if (length > sizeof record.text - 1)
        length = sizeof record.text - 1;
    std::memcpy(record.text, line, length);
    record.text[length] = 0;
    split_fields(record.text, record.fields, record_fields);
}

std::string full_name(char* const fields[], const char* initial_mark)
{
    std::string name;
    for (int f : {first_name, middle_initial, last_name, name_suffix}) {
        if (!fields[f][0])
            continue;
        if (!name.empty())
            name += ' ';
        name += fields[f];
        if (f == middle_initial)
            name += initial_mark;
    }
    return name;
}

std::string without_blanks(const char* text)
{
    std::string out;
    out.reserve(std::strlen(text));
    for (const char* p = text; *p; ++p)
        if (*p != ' ')
            out += *p;
    return out;
}

namespace {

constexpr licence_country us = licence_country::us;
constexpr licence_country canada = licence_country::canada;

}  // namespace

const licence_class_row licence_classes[] = {
    {.letter = 'N', .name = "NOVICE", .country = us, .level = -1, .morse_wpm = -1},
    {.letter = 'T', .name = "TECHNICIAN", .country = us, .level = -1, .morse_wpm = -1},
    {.letter = 'P', .name = "TECHNICIAN PLUS", .country = us, .level = -1, .morse_wpm = -1},
    {.letter = 'G', .name = "GENERAL", .country = us, .level = -1, .morse_wpm = -1},
    {.letter = 'A', .name = "ADVANCED", .country = us, .level = -1, .morse_wpm = -1},
    {.letter = 'E', .name = "EXTRA", .country = us, .level = -1, .morse_wpm = -1},
    {.letter = 'B', .name = "BASIC", .country = canada, .level = 0, .morse_wpm = 0},
    {.letter = 'C', .name = "BASIC", .country = canada, .level = 0, .morse_wpm = 5},
    {.letter = 'F', .name = "BASIC", .country = canada, .level = 0, .morse_wpm = 12},
    {.letter = 'H', .name = "BASIC WITH HONOURS", .country = canada, .level = 1, .morse_wpm = 0},
    {.letter = 'I', .name = "BASIC WITH HONOURS", .country = canada, .level = 1, .morse_wpm = 5},
    {.letter = 'J', .name = "BASIC WITH HONOURS", .country = canada, .level = 1, .morse_wpm = 12},
    {.letter = 'D', .name = "ADVANCED", .country = canada, .level = 2, .morse_wpm = 0},
    {.letter = 'K', .name = "ADVANCED", .country = canada, .level = 2, .morse_wpm = 5},
    {.letter = 'L', .name = "ADVANCED", .country = canada, .level = 2, .morse_wpm = 12},
    {.letter = 'M', .name = "MORSE", .country = canada, .level = 3, .morse_wpm = 5},
    {.letter = 'O', .name = "MORSE", .country = canada, .level = 3, .morse_wpm = 12},
};
const int licence_class_count = sizeof licence_classes / sizeof licence_classes[0];

const licence_class_row* licence_class_of(const char* class_letter)
{
    if (class_letter[0] && !class_letter[1])
        for (const licence_class_row& row : licence_classes)
            if (row.letter == class_letter[0])
                return &row;
    return nullptr;
}

const char* class_name(const char* class_letter)
{
    const licence_class_row* found = licence_class_of(class_letter);
    return found ? found->name : "";
}

int morse_wpm(const char* class_letter)
{
    const licence_class_row* found = licence_class_of(class_letter);
    return found && found->country == licence_country::canada ? found->morse_wpm : -1;
}

char canadian_class_letter(int level, int wpm)
{
    for (const licence_class_row& row : licence_classes)
        if (row.country == licence_country::canada && row.level == level && row.morse_wpm == wpm)
            return row.letter;
    return 0;
}
