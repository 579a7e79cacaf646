// Lookup: a callsign search that keeps its first record. A suffix or a
// digit and suffix would list many records, so the services' shapes take
// whole callsigns only.
#include "lookup.h"

#include <cstring>

#include "database/record.h"
#include "queries/callsign.h"
#include "text.h"

namespace {

int keep_first(record_sink& sink, char* line, int)
{
    *static_cast<std::string*>(sink.context) = line;
    return 1;
}

}  // namespace

int find_whole_call(std::string call, request_place& place, std::string& line)
{
    line.clear();
    const char* digit = std::strpbrk(call.c_str(), "0123456789");
    if (call.size() < 3 || digit == nullptr || digit == call.c_str())
        return 0;
    upper_case(call.data());
    record_sink sink;
    sink.context = &line;
    sink.deliver = keep_first;
    call_trail trail;
    if (search_call(call.c_str(), place.cursor, sink, trail) == search_fault)
        return search_fault;
    if (!line.empty() && is_redirect(line.c_str()))
        line.clear();
    return !line.empty();
}

zip_location location_of(const char* zip_field, const zip_source& where)
{
    zip_location location;
    if (where.points)
        locate_zip(*where.points, where.stream, zip_field, location);
    return location;
}
