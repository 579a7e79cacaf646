// Callsigns as they are logged, read by the core's one callsign rule
// (W1AW/P, W1AW/0, VE3/W1AW, KH7K/W1QZH, TF/DL2NWK/MM), and where each form
// says the station was; the blocks of the callbook's countries and their
// entities, with the prefixes of those entities that kavlog knows without
// a country file.
#pragma once

#include <string>
#include <string_view>

#include "database/call_parts.h"

// Where a logged callsign says the station was.
enum station_place {
    at_home,           // the callsign alone, or /QRP: the record's address
    away_same_entity,  // /P, /M, a call area: somewhere else, in the home entity
    away_other_entity, // an operating prefix (KH6/W1AW, W1AW/W4): under it, wherever it leads
    away_no_entity,    // /MM, /AM: at sea or in the air
};

struct logged_call {
    call_parts parts;          // the callsign read by the one callsign rule
    std::string home;          // the home callsign in capitals; empty when no piece has a callsign's form
    station_place place = at_home;
};

// Reads a logged callsign (any case) with the core's callsign rule.
logged_call read_logged_call(std::string_view text);

// A logged callsign without the blanks around it, in capitals.
std::string trimmed_call(std::string_view text);

// The DXCC entity of a callsign prefix or a whole callsign (KH6, KL7ABC,
// VE3, W4); 0 when kavlog does not know it.
int entity_of_prefix(std::string_view prefix);

// Whether a callsign lies in the blocks of the United States (K, N, W,
// AA to AL) or of Canada, the countries whose licence lists kavbuild
// compiles: 291 or 1, else 0.
int country_block(std::string_view call);

// The DXCC entities of the callbook's countries: whether an entity's
// primary subdivision (STATE) is the record's state field (the states of
// the United States with DC, Alaska, Hawaii, and Canada's provinces and
// territories). Their names (COUNTRY) are ADIF's: adif_entity_name.
struct dxcc_entity {
    int number;
    bool state_is_subdivision;
};
const dxcc_entity* find_entity(int number);

// The entity of a record's state field, from the country table; 0 when it
// has none.
int entity_of_state(std::string_view state);

// The country (291 the United States, 1 Canada) an entity belongs to, for
// a station that moved within its own country (W1AW/0, KH6ABC/7); 0 when
// kavlog does not know it.
int country_of_entity(int number);
