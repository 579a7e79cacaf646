// Entities: the DXCC entity of any callsign, from the country file that
// kavd reads at start and again on each reload, for kavd's own
// /v1/entity/{CALL}, the European callbook's free DXCC query (/dxcc.php and
// /dxcc_json.php) and the entity beside the callbook shapes' answers.
#pragma once

#include <memory>
#include <string>

#include "country_file.h"
#include "router.h"

// The country file of a generation: the file read anew, or, when it cannot
// be, the table the served generation has (note says why); null with no
// table at all. fatal: no table and the file was named, or is there but
// cannot be read, which ends kavd at start.
std::shared_ptr<const country_table> load_countries(const database_place& place,
                                                    std::string& note, bool& fatal);

// The entity of a station: a record's licence address counts for its home
// callsign worked from home (a KH6 call living in California is the United
// States), with the zones the country file gives where it names the same
// entity; any other callsign's entity is the country file's. record_line is
// null without a record.
entity_match station_entity(const country_table& table, const call_parts& parts,
                            const char* record_line);

// kavd's own form of an entity: number, ADIF's name, the file's name, the
// WAE entity where one applies, zones, continent, position, offset and the
// alias or exact entry that matched.
json entity_object(const entity_match& match);

// The same object written onto out as the JSON library dumps it, without
// the tree: for the entity member of every callsign's answer.
void put_entity(std::string& out, const entity_match& match);

// A number as the European callbook writes it: the shortest decimal that
// reads back to it, with no trailing zeros ("22.2", "-8", "113.55").
std::string short_number(double value);

answer handle_entity(const route_input& input, request_place& place);
answer handle_dxcc_xml(const route_input& input, request_place& place);
answer handle_dxcc_json(const route_input& input, request_place& place);
