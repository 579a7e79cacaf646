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
