// Lookup: the one record that the callbook services answer for a callsign.
#pragma once

#include <string>

#include "queries/callbook.h"
#include "router.h"

// The record of a whole callsign (letters, a digit, letters), redirects
// followed as kav follows them, with its line in line; not_found when the
// text is not a whole callsign or the database holds no record of it;
// failed when the database could not be read (place.cursor.fault).
lookup_result find_whole_call(std::string call, request_place& place, std::string& line);

// The zip code's point and grid square, empty texts without one.
zip_location location_of(const char* zip_field, const zip_source& where);
