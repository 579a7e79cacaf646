// Countries: the country, DXCC entity and continent of a record, read from
// its state field. One table for every program that names a record's
// country (kavd's answers, the logging front end).
#pragma once

#include <string_view>

struct country {
    const char* state;       // the state field's two letters, in capitals
    const char* name;        // "United States", "Alaska", ...
    int dxcc;                // the DXCC entity number (ADIF's DXCC field)
    const char* continent;   // two letters: NA, OC, ...
};

// The country of a record whose state field is state (in any case); null
// when the table has no row for it (an empty field, a military post office,
// a code that no list uses).
const country* country_of_state(std::string_view state);
