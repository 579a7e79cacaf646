// The European callbook's XML interface: a login that hands out a session
// id, and lookups that show it. Any user name and password open a session,
// since the data is public; neither is kept or logged.
#pragma once

#include "country_file.h"
#include "router.h"

constexpr const char* hamqth_wrong_login = "Wrong user name or password";
constexpr const char* hamqth_no_session = "Session does not exist or expired";
constexpr const char* hamqth_not_found = "Callsign not found";

// The answer of a login: the new session's id.
answer hamqth_session(const std::string& id);

// An error answer: <session><error>message</error></session>, with status.
answer hamqth_error(const std::string& message, int status = 200);

// The search answer for line (a normal record): the elements the record
// has a value for, in the service's order. station, when the country file
// is loaded, is the station's entity: its zones and offset are told, and a
// station away from home (operating is set: VE3/W1AW) is told in the
// entity it works from, its address still in its own. asked, when not
// empty, is the callsign asked for, answered in callsign in place of the
// newer one whose record line is.
answer hamqth_search(const char* line, const today_cache& day, const zip_source& where,
                     const entity_match* station = nullptr, bool operating = false,
                     const std::string& asked = {});

// The free DXCC query's answer: one dxcc element with the members given,
// in the service's order.
answer hamqth_dxcc(const std::string& callsign, const std::string& name, const std::string& details,
                   const std::string& continent, const std::string& utc, int waz, int itu,
                   const std::string& lat, const std::string& lng, int adif);

// The handler of /xml.php (u and p: a login; id and callsign: a lookup),
// and the writer of its refusals.
answer handle_hamqth(const route_input& input, request_place& place);
answer refuse_hamqth(int status, const std::string& message);
