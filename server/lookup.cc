// Lookup: a callsign search that keeps its first record. A suffix or a
// digit and suffix would list many records, so the services' shapes take
// whole callsigns only.
#include "lookup.h"

#include <cstring>

#include "text.h"

lookup_result find_whole_call(std::string call, request_place& place, std::string& line)
{
    line.clear();
    const char* digit = std::strpbrk(call.c_str(), "0123456789");
    if (call.size() < 3 || digit == nullptr || digit == call.c_str())
        return lookup_result::not_found;
    upper_case(call.data());
    call_trail trail;
    return first_record_of_call(call.c_str(), place.cursor, line, trail);
}

zip_location location_of(const char* zip_field, const zip_source& where)
{
    zip_location location;
    if (where.points)
        locate_zip(*where.points, where.stream, zip_field, location);
    return location;
}
