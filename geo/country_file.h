// The country file: the world's DXCC entities and the prefixes and exact
// callsigns that lead to them, read from the country file that contest and
// logging programs use (cty.dat, with the entity numbers of the cty.csv
// beside it), and the entity of any callsign found from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/call_parts.h"

// Where Debian's hamradio-files installs it.
constexpr const char* default_country_file = "/usr/share/hamradio-files/cty.dat";

// One entity of the file. Signs as a map has them: north and east
// positive, the offset of local time from UTC as UTC-5 is -5 (the file
// writes west and the offset's sign the other way round).
struct country_entity {
    std::string name;         // the file's name: "Guantanamo Bay"
    std::string primary;      // its primary prefix, without the mark of a WAE entity: "KG4", "IT9"
    int adif = 0;             // ADIF's entity number; a WAE entity carries its DXCC parent's
    bool wae_only = false;    // an entity of the WAE list only (Sicily), not of DXCC
    int cq = 0;               // CQ zone
    int itu = 0;              // ITU zone
    char continent[3] = {};   // AF AN AS EU NA OC SA
    double latitude = 0;
    double longitude = 0;
    double utc_offset = 0;    // hours
    int parent = -1;          // a WAE entity's DXCC entity (its index), else -1
};

// An alias of an entity: a prefix, or one exact callsign, with the values
// it overrides.
struct country_alias {
    std::string text;         // "KG4", "KG4AC", "3D2AG/P" (without the '=' of an exact one)
    int entity = 0;           // index into the table's entities
    int cq = 0;               // 0: the entity's
    int itu = 0;              // 0: the entity's
    char continent[3] = {};   // empty: the entity's
    bool has_position = false;
    double latitude = 0;
    double longitude = 0;
    bool has_offset = false;
    double utc_offset = 0;
};

struct country_table {
    std::string path;                  // the cty.dat read
    std::string version;               // the date its =VERyyyymmdd line carries, "20230502"; empty when none
    std::vector<country_entity> entities;
    std::vector<country_alias> exact;  // sorted by text
    std::vector<country_alias> prefixes;  // sorted by text
    std::size_t longest_prefix = 0;
};

// What a callsign resolves to: the alias that matched with its overrides
// put over its entity's values.
struct entity_match {
    const country_entity* entity = nullptr;  // null: no entity (/MM, /AM, a prefix no entity has)
    const country_entity* dxcc = nullptr;    // the DXCC entity: entity itself, or a WAE entity's parent
    int cq = 0;
    int itu = 0;
    char continent[3] = {};
    double latitude = 0;
    double longitude = 0;
    double utc_offset = 0;
    bool exact = false;           // matched an exact callsign, not a prefix
    std::string matched;          // the alias as the file writes it: "KG4", "=KG4AC"
};

enum class country_file_result { read, missing, malformed };

// Reads the country file at path and the cty.csv beside it (the same name
// ending in .csv) into table; on failure table is left as it was and
// error says which file and line and what is wrong.
country_file_result read_country_file(const std::string& path, country_table& table,
                                      std::string& error);

// The same from the two files' texts, named dat_name and csv_name in errors.
country_file_result parse_country_file(std::string_view dat, std::string_view dat_name,
                                       std::string_view csv, std::string_view csv_name,
                                       country_table& table, std::string& error);

// The entity of a callsign read into its parts: an exact callsign first
// (the whole text, then, where only designators that keep the home entity
// follow it, the home callsign), none for /MM and /AM, else the longest
// prefix that begins the operating callsign.
entity_match resolve_call(const country_table& table, const call_parts& parts);
entity_match resolve_call(const country_table& table, std::string_view text);

// The entity of ADIF number adif with its own values, matched by no alias
// (for a station whose entity is known otherwise, by its licence address);
// a null entity when the file has no DXCC entity of that number.
entity_match entity_by_number(const country_table& table, int adif);

// The csv name beside a cty.dat: the same path ending .csv in place of its
// last extension ("/usr/share/hamradio-files/cty.csv").
std::string csv_beside(const std::string& path);

// What the table holds in memory, in bytes (entities, aliases and their
// texts).
std::size_t country_table_bytes(const country_table& table);
