// Lookup: a callsign search that keeps its first record. A suffix or a
// digit and suffix would list many records, so the services' shapes take
// whole callsigns only, and answer a record only for its own callsign.
#include "lookup.h"

#include <cstring>

#include "record_json.h"
#include "text.h"

namespace {

bool all_letters(const std::string& text, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (!is_letter(text[i]))
            return false;
    return to > from;
}

}  // namespace

bool has_stored_form(const std::string& home)
{
    std::size_t digit = home.find_first_of("0123456789");
    if (digit == std::string::npos || digit < 1 || digit > 2)
        return false;
    std::size_t suffix = home.size() - digit - 1;
    return all_letters(home, 0, digit) && suffix >= 1 && suffix <= 3 &&
           all_letters(home, digit + 1, home.size());
}

lookup_result find_whole_call(std::string call, request_place& place, std::string& line,
                              std::string* asked)
{
    line.clear();
    if (asked)
        asked->clear();
    call_parts parts = read_call_parts(call);
    if (!has_stored_form(parts.home))
        return lookup_result::not_found;
    call_trail trail;
    lookup_result found = first_record_of_call(parts.home.c_str(), place.cursor, line, trail);
    if (found != lookup_result::found)
        return found;
    // The record found must be of the callsign last looked up, the home
    // callsign or the one a redirect named, never one its key's cut shares.
    std::string wanted = trail.ended_at ? trail.ended_at : "";
    upper_case(wanted.data());
    std::string stored = line.substr(0, line.find(','));
    if (without_blanks(stored.c_str()) != wanted) {
        line.clear();
        return lookup_result::not_found;
    }
    if (asked && trail.redirects > 0) {
        *asked = parts.home;
        upper_case(asked->data());
    }
    return lookup_result::found;
}

zip_location location_of(const char* zip_field, const zip_source& where)
{
    zip_location location;
    if (where.points)
        locate_zip(*where.points, where.stream, zip_field, location);
    return location;
}
