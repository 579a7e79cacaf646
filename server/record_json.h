// Record JSON: one callbook record line as kavd's own JSON object, and as
// the record shape of the public callbook service that many programs speak.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/record.h"
#include "database/record_dates.h"
#include "zip_points.h"

using json = nlohmann::ordered_json;

// A licence, expiry (full_year_of_birth 0) or birth date field as
// YYYY-MM-DD (iso) or MM/DD/YYYY; empty when the field holds none.
std::string date_of(const char* field, int full_year_of_birth, const today_cache& day, int iso);

// The trustee's name of a Canadian club record (no first name, a province
// in the state field), kept in the field that only the raw layout shows;
// empty for any other record.
std::string trustee_name(char* const fields[]);

// Where a request finds the zip points: the served file and the worker's
// own stream on it; null points when the database has no zip-point file.
struct zip_source {
    const zip_points* points = nullptr;
    std::FILE* stream = nullptr;
};

// Appends text as a JSON string, quoted and escaped: the bytes the JSON
// library's dump writes for it, a text that is not UTF-8 as the Latin-1
// letters its bytes are. Lets an answer be written straight into its body
// without building a tree of values.
void put_json_string(std::string& out, std::string_view text);

// Appends the record object (below) to out, as the JSON library's dump of
// it would write it.
void write_record(std::string& out, const char* line, const today_cache& day,
                  const zip_source& where = {});

// A record line as read (line feed and all) in kavd's own form: named
// fields, ISO dates, the age against day where a birth date is present, the
// location from the zip code, the raw layout's text; a redirect record as
// its old and new callsigns.
json record_object(const char* line, const today_cache& day, const zip_source& where = {});

// The public service's answer for a line (a normal record): every member
// present, empty strings where the database holds nothing.
json public_record(const char* line, const today_cache& day, const zip_source& where = {});

// The public service's answer for a callsign it does not know.
json public_invalid();

// The location of a record: latitude and longitude with four decimals and
// the 6-character grid square of its zip code's point, empty strings when
// the zip code has none. kavd's own form of a location found also says that
// it is approximate, taken from the zip code.
json record_location(char* const fields[], const zip_source& where, bool own_form);
