// The fields of a line of the licence files, each placed only where its
// place is certain. A stray | inside a text splits it in two and pushes
// every later field one place on; the number of fields cannot tell, since
// a layout may also grow by fields appended at its end. So the place of the
// fields is read from what they hold: every way of reading the line with
// none, one or two stray separators, each between two texts, is scored by
// its fields of fixed form (state, zip code, dates, FRN, entity type,
// classes) that hold a value of their form, less those that hold another;
// the best score with the fewest strays wins, and a field that the winning
// readings do not agree on is left empty. A line that reads as it stands
// without a field of the wrong form is taken as it is.
#pragma once

#include <string>
#include <string_view>

constexpr int max_uls_fields = 64;        // fields kept apart; more are counted
constexpr int uls_most_strays = 2;        // stray separators looked for in one line

// A check of one or more fields of a reading (position p at f[p - 1]): 1
// for each that holds a value of its form, -1 for each that holds another,
// 0 for an empty one.
using uls_check = int (*)(const std::string_view* f);

// A file's layout: its record type, how many fields it has as published,
// the fewest a line may have to be taken (missing fields at its end read
// as empty), the checks of its fields of fixed form, the positions of text
// in which a stray separator may stand, and the positions read, with their
// names for the summary.
struct uls_layout {
    const char* kind;
    int fields;
    int least;
    const uls_check* checks;              // ended by nullptr
    const int* text_positions;            // ended by 0
    const int* read_positions;            // ended by 0
    const char* const* read_names;        // one for each read position
};

extern const uls_layout hd_fields;
extern const uls_layout en_fields;
extern const uls_layout am_fields;

// One line placed. The fields stay valid while the line and this record do.
struct uls_placed {
    std::string_view fields[max_uls_fields];   // position p at fields[p - 1]; empty where in doubt
    int count = 0;                             // fields found in the line
    int filled = 0;                            // fields that may not be empty
    int strays = 0;                            // stray separators placed (0 when in doubt)
    bool in_doubt = false;                     // a read field had no certain place
    bool doubt[max_uls_fields] = {};           // which ones
    std::string doubtful;                      // the names of those fields, comma-separated
    std::string joined[uls_most_strays];       // texts that a stray had split
};

// Splits a line and places its fields: the number of fields found.
int place_fields(const uls_layout& layout, std::string_view line, uls_placed& placed);
