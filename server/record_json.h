// Record JSON: one callbook record line as kavd's own JSON object, and as
// the record shape of the public callbook service that many programs speak.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "output/utils.h"

using json = nlohmann::ordered_json;

// The spelled-out name of a licence class letter; empty for any other.
const char* class_name(const char* class_letter);

// A record line as read (line feed and all) in kavd's own form: named
// fields, ISO dates, the age against day where a birth date is present, the
// raw layout's text; a redirect record as its old and new callsigns.
json record_object(const char* line, const today_cache& day);

// The public service's answer for a line (a normal record): every member
// present, empty strings where the database holds nothing.
json public_record(const char* line, const today_cache& day);

// The public service's answer for a callsign it does not know.
json public_invalid();

// The location of a record: latitude, longitude and grid square, all empty
// strings until the database can tell them.
json record_location(char* const fields[]);
