// Lookup: the one record that the callbook services answer for a callsign.
#pragma once

#include <string>

#include "database/call_parts.h"
#include "queries/callbook.h"
#include "router.h"

// Whether a home callsign has the form the callbook stores: one or two
// letters, a digit, one to three letters (W1AW, KH6ABC). No record can be
// any other callsign's, so such a callsign is not searched for: the search
// key keeps six characters, and K1ABCD would find K1ABC.
bool has_stored_form(const std::string& home);

// The record of a callsign's home callsign (W1AW of W1AW, W1AW/P, VE3/W1AW),
// redirects followed as kav follows them, with its line in line; not_found
// when the text holds no callsign of the stored form or the database holds
// no record of exactly it; failed when the database could not be read
// (place.cursor.fault).
// With asked, it is set to the home callsign as asked (upper-cased) when
// the record found is that of a newer callsign the asked one was replaced
// by (a logger files its contact under the callsign it asked for), and
// emptied otherwise.
lookup_result find_whole_call(std::string call, request_place& place, std::string& line,
                              std::string* asked = nullptr);

// The zip code's point and grid square, empty texts without one.
zip_location location_of(const char* zip_field, const zip_source& where);
