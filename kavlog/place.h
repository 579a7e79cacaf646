// Where a contact says the station was, set against the home its record
// gives: a contact that logged its own DXCC, COUNTRY, STATE, GRIDSQUARE or
// LAT/LON elsewhere than the record's address gets none of the home's
// place, and check names the disagreement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "adif.h"
#include "callbook.h"

struct country_table;

// The home a record gives: where the station is when it works from home.
struct record_home {
    int entity = 0;           // the DXCC entity of its state field; 0 when none
    std::string state;        // the state field, when it is the entity's subdivision
    std::string zip;          // its zip code, when it has one
    bool has_point = false;
    zip_point point;          // the zip code's point
};

// The home of a record split into its fields. 0; -1 on a fault of the
// callbook (told in book.fault).
int home_of_record(char* const fields[], callbook& book, record_home& home);

// A logged location farther than this from the zip code's point (or from
// the nearest edge of a logged square) places the station elsewhere. Zip
// codes of the open country reach tens of kilometres from their point.
constexpr double elsewhere_kilometres = 100;

// What in the contact places the station elsewhere than home, in words
// ("STATE MA logged; the record's address is in CT"); empty when nothing
// logged does (a field left out, or one that agrees).
std::string logged_elsewhere(const adif_piece& contact, const record_home& home,
                             const country_table* table);

// The entity a logged COUNTRY names: ADIF's name of it, in any case; -1
// for a name ADIF does not list ("USA" tells nothing), and, with the
// country file, for an entity deleted from the list ("GERMANY", 81, is
// today's Germany as a logger writes it).
int entity_of_country(std::string_view country, const country_table* table);

// Whether the contact logged an entity other than number: a DXCC, or a
// COUNTRY that names another entity.
bool logs_other_entity(const adif_piece& contact, int number, const country_table* table);

// ADIF's location (N041 42.886) in millionths of a degree. 0, or -1 when
// the text is no such location.
int read_adif_location(std::string_view text, bool latitude, std::int32_t& millionths);
