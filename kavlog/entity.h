// The entity of a contact: COUNTRY, DXCC, CQZ, ITUZ and CONT. A station at
// home, or away within its own entity, is where its record's address is;
// any other is where the country file puts its operating callsign (the
// prefix it worked under, its home callsign with a call area put in).
#pragma once

#include <string>

#include "adif.h"
#include "country_file.h"
#include "place.h"
#include "portable.h"

enum class entity_source { none, record, country_file, prefix };

struct contact_entity {
    int number = 0;            // ADIF's DXCC number; 0 when none is known, or at sea or in the air
    int cq = 0;                // CQ zone; 0 when not known
    int itu = 0;               // ITU zone; 0 when not known
    std::string continent;     // two letters; empty when not known
    entity_source source = entity_source::none;
};

// The entity of a contact whose callsign reads as call. home is the
// record's home (null when the callbook holds no record); elsewhere, that
// the contact's own fields place the station away from it. table is the
// country file (null when none is read: then only the entities of the
// callbook's countries are known).
contact_entity entity_of_contact(const logged_call& call, const record_home* home, bool elsewhere,
                                 const country_table* table);

// What the contact logged that disagrees with the entity (its DXCC, a
// COUNTRY that is ADIF's name of another entity, its CQZ), with both
// values, for the callsign as logged ("DXCC 110 logged; the country file
// gives 291 (UNITED STATES OF AMERICA) for W1AW"); empty when nothing does.
std::string entity_disagreement(const adif_piece& contact, const contact_entity& entity,
                                std::string_view call, const country_table* table);

// Whether the contact logged a CQZ or an ITUZ other than the entity's.
bool logs_other_zone(const adif_piece& contact, const contact_entity& entity);

// Whether the contact logged a CONT other than the entity's.
bool logs_other_continent(const adif_piece& contact, const contact_entity& entity);
