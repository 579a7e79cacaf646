// ADIF's DXCC entities: the name of an entity's number as ADIF's COUNTRY
// field writes it, from the project's copy of ADIF's table
// (adif_entity_table.h, written by scripts/make_adif_entities.py).
#pragma once

#include <string_view>

// The ADIF name of entity number (291 "UNITED STATES OF AMERICA"); null for
// 0 (no entity: a station at sea or in the air) and for a number ADIF does
// not list.
const char* adif_entity_name(int number);

// The number of the entity whose ADIF name is name, in any case ("hawaii"
// 110); -1 when ADIF names no entity so.
int adif_entity_number(std::string_view name);
