// Answers: the handler of each of kavd's paths, which runs its search
// through the shared search core with a JSON sink that keeps one page of
// records and writes the answer; and the route table that names them. The
// paths:
//   /v1/call/{CALL}   /v1/name?last=&first=   /v1/location?state=&city=
//   /v1/zip/{ZIP}     /v1/grid/{LOCATOR}      /v1/health
//   /{CALL}/json /{CALL}/xml (the public US callbook's shape)
//   /{CALL}/json/{APP} /{CALL}/xml/{APP} and the same under /v1/ (the free
//   US and Canadian callbook's shape)
//   /xml.php (the European callbook's XML interface), GET or POST
// Every answer is given its freshness on the way out.
//   / (the search page, /?q=W1AW)
#include "answers.h"

#include <cstring>
#include <string>

#include "queries/callsign.h"
#include "queries/city_state.h"
#include "queries/name.h"
#include "queries/zip.h"
#include "callook_xml.h"
#include "entities.h"
#include "freshness.h"
#include "hamdb.h"
#include "hamqth.h"
#include "lookup.h"
#include "record_json.h"
#include "maidenhead.h"
#include "page.h"
#include "text.h"

namespace {

// One page of a listing: the records after offset, at most limit of them,
// and whether the run holds more. The records are written as they come
// into the text that becomes the answer's body, which begins the object
// that holds them.
struct json_page {
    long skip = 0;
    long limit = default_limit;
    std::string body = "{\"records\":[";
    long records = 0;
    bool more = false;
    const today_cache* day = nullptr;
    zip_source where;
    // The first record's line, kept when keep_first is set.
    bool keep_first = false;
    std::string first_line;
};

sink_answer deliver_to_page(record_sink& sink, char* line, int)
{
    auto& page = *static_cast<json_page*>(sink.context);
    if (page.skip > 0) {
        --page.skip;
        return sink_answer::go_on;
    }
    if (page.records >= page.limit) {
        page.more = true;
        return sink_answer::enough;
    }
    if (page.records > 0)
        page.body += ',';
    else if (page.keep_first)
        page.first_line = line;
    write_record(page.body, line, *page.day, page.where);
    ++page.records;
    return sink_answer::go_on;
}

// A page far into a run drops the records before it; the search may pass
// over them by the index, unread.
long records_to_drop(record_sink& sink) { return static_cast<json_page*>(sink.context)->skip; }

void passed_over(record_sink& sink, long records)
{
    static_cast<json_page*>(sink.context)->skip -= records;
}

record_sink page_sink(json_page& page)
{
    record_sink sink;
    sink.deliver = deliver_to_page;
    sink.records_to_drop = records_to_drop;
    sink.passed_over = passed_over;
    sink.context = &page;
    return sink;
}

// The page that a paged route's input asks for.
json_page page_of(const route_input& input, request_place& place)
{
    json_page page;
    page.body = std::move(place.body_room);
    page.body.assign("{\"records\":[");
    page.skip = input.offset;
    page.limit = input.limit;
    page.day = &place.day;
    page.where = place.where;
    return page;
}

}  // namespace

// A search that met a fault of the database: 503, naming the file and the
// system's text, and told once on standard error. The search is not
// answered as a miss, for the record may well be there.
std::string told_fault(request_place& place, const search_cursor& cursor)
{
    // A search that used up its line budget is no fault of the database:
    // the server finishes it elsewhere and this answer is not sent.
    if (cursor.fault.kind == budget_fault)
        return "the search reads more lines than it may here";
    std::string text = "the database cannot be read: " + fault_text(cursor.fault);
    if (place.database)
        tell_fault_once(*place.database, text);
    return text;
}

answer fault_answer(request_place& place, const search_cursor& cursor)
{
    return error_answer(503, told_fault(place, cursor));
}

namespace {

// The listing's answer: the page's records, whether there are more, and
// the members of extra (each with its comma before it), as the JSON
// library would dump the same object.
answer listing(json_page& page, std::string_view extra = {})
{
    answer reply;
    page.body += "],\"more\":";
    page.body += page.more ? "true" : "false";
    page.body += extra;
    page.body += "}\n";
    reply.body = std::move(page.body);
    return reply;
}

// The entity member of a whole callsign's answer, ,"entity":{...}; nothing
// where the country file names none (K1KW/MM) or is not loaded.
std::string entity_member(const request_place& place, const call_parts& parts,
                          const char* record_line)
{
    if (!place.database || !place.database->countries)
        return {};
    entity_match match = station_entity(*place.database->countries, parts, record_line);
    if (!match.entity)
        return {};
    std::string member = ",\"entity\":";
    put_entity(member, match);
    return member;
}

// A miss, with the entity of the callsign beside the message.
answer call_miss(const std::string& message, const request_place& place, const call_parts* parts)
{
    answer reply = error_answer(404, message);
    if (parts) {
        std::string entity = entity_member(place, *parts, nullptr);
        if (!entity.empty())
            reply.body.insert(reply.body.size() - 2, entity);
    }
    return reply;
}

answer answer_call(std::string call, json_page& page, request_place& place)
{
    if (call.size() < 2)
        return error_answer(400, "a callsign, digit and suffix or suffix has two or more characters");
    // As a word typed at kav's prompt, so a miss names it the same way.
    upper_case(call.data());
    // A whole callsign, alone or in a portable form, is answered only by the
    // record of exactly its home callsign; a suffix, or a digit and suffix,
    // lists its run as kav does.
    call_parts parts = read_call_parts(call);
    bool whole = !parts.home.empty() || call.find('/') != std::string::npos;
    if (whole && !has_stored_form(parts.home))
        return call_miss("No record for callsign '" + (parts.home.empty() ? call : parts.home) + "'",
                         place, &parts);
    const char* looked_up = whole ? parts.home.c_str() : call.c_str();
    page.keep_first = whole;
    record_sink sink = page_sink(page);
    call_trail trail;
    search_result result = search_call(looked_up, place.cursor, sink, trail);
    if (result == search_result::fault)
        return fault_answer(place, place.cursor);
    if (result == search_result::no_record)
        return call_miss(std::string("No record for callsign '") + trail.ended_at + "'", place,
                         whole ? &parts : nullptr);
    if (result == search_result::chain_too_long)
        return error_answer(404, std::string("Redirect chain too long at callsign '") +
                                     trail.ended_at + "'");
    std::string redirects = ",\"redirects\":[";
    for (int r = 0; r < trail.redirects; ++r) {
        redirects += r ? ",{\"from\":" : "{\"from\":";
        put_json_string(redirects, trail.from[r]);
        redirects += ",\"to\":";
        put_json_string(redirects, trail.to[r]);
        redirects += '}';
    }
    redirects += ']';
    if (whole)
        redirects += entity_member(place, parts, page.first_line.empty() ? nullptr
                                                                          : page.first_line.c_str());
    return listing(page, redirects);
}

// A listing's answer once its search has run: the page, a 404 with the
// miss's text, or the fault's 503.
answer answer_listing(search_result result, json_page& page, request_place& place,
                      const std::string& miss)
{
    if (result == search_result::fault)
        return fault_answer(place, place.cursor);
    if (result == search_result::no_record)
        return error_answer(404, miss);
    return listing(page);
}

answer answer_health(const served_database& database, const today_cache& day)
{
    const char* names[database_types] = {"callsign", "name", "location", "zip"};
    json records = json::object();
    for (int t = 0; t < database_types; ++t)
        records[names[t]] = database.records[t];
    json body{{"status", "ok"}, {"database", database.folder}, {"records", records}};
    if (!database.zip_streams.empty())
        body["zip_points"] = database.points.count;
    body["written"] = database.written > 0 ? iso_time(database.written) : "";
    body["newest_licence_date"] = date_of(database.newest_licence, 0, day, 1);
    if (database.countries)
        body["country_file"] = {{"path", database.countries->path},
                                {"date", database.countries->version},
                                {"entities", database.countries->entities.size()}};
    else
        body["country_file"] = nullptr;
    if (database.holds_canada)
        body["attribution"] = std::string(canadian_licence) + " " + canadian_source;
    return json_answer(200, body);
}

// The public shapes answer whole callsigns only; anything else is a
// callsign they do not know.
answer answer_public(const std::string& call, request_place& place, bool xml)
{
    std::string line;
    lookup_result found = find_whole_call(call, place, line);
    if (found == lookup_result::failed)
        return fault_answer(place, place.cursor);
    json shape = found == lookup_result::found
                     ? public_record(line.c_str(), place.day, place.where)
                     : public_invalid();
    return xml ? callook_xml(shape) : json_answer(200, shape);
}

// A grid square's listing: the zip points are read in zip-code order, and
// for each one that lies in the square the records of its zip code follow,
// as a zip code search lists them, into one page.
struct grid_walk {
    const grid_square* square = nullptr;
    json_page* page = nullptr;
    request_place* place = nullptr;
    bool found = false;
    bool fault = false;
};

int walk_zip_point(void* context, const zip_point& point)
{
    auto& walk = *static_cast<grid_walk*>(context);
    if (!square_holds(*walk.square, point.latitude, point.longitude))
        return 0;
    zip_query zip;
    record_sink sink = page_sink(*walk.page);
    search_result result = search_zip(point.zip, zip_code_length, walk.place->cursor, sink, zip);
    if (result == search_result::fault) {
        walk.fault = true;
        return 1;
    }
    if (result != search_result::no_record)
        walk.found = true;
    return walk.page->more ? 1 : 0;
}

answer answer_grid(const std::string& locator, json_page& page, request_place& place)
{
    grid_square square;
    if (parse_locator(locator, square) != 0)
        return error_answer(400, "'" + locator +
                                     "' is not a grid square: a locator of 4 or 6 characters, "
                                     "as FN31 or FN31pr");
    std::string miss = std::string("No records in grid square '") + square.locator + "'";
    if (!place.where.points)
        return error_answer(404, miss + " (the database has no zip points)");
    grid_walk walk;
    walk.square = &square;
    walk.page = &page;
    walk.place = &place;
    if (scan_zip_points(*place.where.points, place.where.stream, walk_zip_point, &walk) < 0)
        return error_answer(500, "the zip-point file cannot be read");
    if (walk.fault)
        return fault_answer(place, place.cursor);
    if (!walk.found)
        return error_answer(404, miss);
    std::string extra = ",\"gridsquare\":";
    put_json_string(extra, square.locator);
    return listing(page, extra);
}

// The handlers of the table: each is handed only what its row allows,
// checked, so a required parameter is present and not empty.

answer handle_call(const route_input& input, request_place& place)
{
    json_page page = page_of(input, place);
    return answer_call(*value_of(input, "call"), page, place);
}

answer handle_zip(const route_input& input, request_place& place)
{
    json_page page = page_of(input, place);
    const std::string& text = *value_of(input, "zip");
    zip_query zip;
    record_sink sink = page_sink(page);
    search_result result = search_zip(text.c_str(), text.size(), place.cursor, sink, zip);
    return answer_listing(result, page, place,
                          std::string("No records containing zipcode '") + zip.zip_text + "'");
}

answer handle_grid(const route_input& input, request_place& place)
{
    json_page page = page_of(input, place);
    return answer_grid(*value_of(input, "locator"), page, place);
}

answer handle_name(const route_input& input, request_place& place)
{
    json_page page = page_of(input, place);
    const std::string* first = value_of(input, "first");
    name_query name;
    const std::string& last_text = *value_of(input, "last");
    const std::string first_text = first ? *first : std::string();
    record_sink sink = page_sink(page);
    search_result result =
        search_name(last_text.c_str(), first_text.c_str(), place.cursor, sink, name);
    // As the search understood it: upper-cased, a "*" ending a prefix and
    // left out; a last name of "*" alone, any last name, is written so.
    std::string typed = name.last[0] ? name.last : "*";
    if (name.first[0])
        typed += std::string(" ") + name.first;
    return answer_listing(result, page, place, "No record contains the name '" + typed + "'");
}

answer handle_location(const route_input& input, request_place& place)
{
    json_page page = page_of(input, place);
    const std::string& state = *value_of(input, "state");
    const std::string* city = value_of(input, "city");
    if (state.size() != 2)
        return error_answer(400, "parameter 'state' must be two letters");
    state_query location;
    const char* city_text = city && !city->empty() ? city->c_str() : "*";
    record_sink sink = page_sink(page);
    search_result result = search_state(state.c_str(), city_text, place.cursor, sink, location);
    std::string typed = location.state_text;
    if (location.city_text[0])
        typed += std::string(" ") + location.city_text;
    return answer_listing(result, page, place, "No record contains '" + typed + "'");
}

answer handle_health(const route_input&, request_place& place)
{
    return answer_health(*place.database, place.day);
}

answer handle_public(const route_input& input, request_place& place)
{
    return answer_public(*value_of(input, "call"), place, false);
}

answer handle_public_xml(const route_input& input, request_place& place)
{
    return answer_public(*value_of(input, "call"), place, true);
}

answer handle_hamdb(const route_input& input, request_place& place, bool xml)
{
    std::string line, asked;
    lookup_result found = find_whole_call(*value_of(input, "call"), place, line, &asked);
    if (found == lookup_result::failed)
        return fault_answer(place, place.cursor);
    const char* record = found == lookup_result::found ? line.c_str() : nullptr;
    return xml ? hamdb_xml(record, place.day, place.where, asked)
               : hamdb_json(record, place.day, place.where, asked);
}

answer handle_hamdb_xml(const route_input& input, request_place& place)
{
    return handle_hamdb(input, place, true);
}

answer handle_hamdb_json(const route_input& input, request_place& place)
{
    return handle_hamdb(input, place, false);
}

// The page reads its search from its own address; kavd only serves it.
// Its answer follows from kavd itself, not the database, so the database's
// write time is no ground for a 304.
answer handle_page(const route_input&, request_place&)
{
    answer reply = page_answer();
    reply.from_database = false;
    return reply;
}

}  // namespace

const route kavd_routes[] = {
    {.pattern = "/", .parameters = {{.name = "q"}}, .paged = 0, .handle = handle_page},
    {.pattern = "/v1/call/{call}", .parameters = {}, .paged = 1, .handle = handle_call},
    {.pattern = "/v1/name",
     .parameters = {{.name = "last", .required = 1}, {.name = "first"}},
     .paged = 1,
     .handle = handle_name},
    {.pattern = "/v1/location",
     .parameters = {{.name = "state", .required = 1}, {.name = "city"}},
     .paged = 1,
     .handle = handle_location},
    {.pattern = "/v1/zip/{zip}", .parameters = {}, .paged = 1, .handle = handle_zip},
    {.pattern = "/v1/grid/{locator}", .parameters = {}, .paged = 1, .handle = handle_grid},
    {.pattern = "/v1/health", .parameters = {}, .paged = 0, .handle = handle_health},
    {.pattern = "/v1/entity/{call}", .parameters = {}, .paged = 0, .handle = handle_entity},
    // The services' shapes, after every path of kavd's own; they pass over
    // the parameters they do not know, as the services do. The free
    // callbook's application name is required and not used.
    {.pattern = "/v1/{call}/xml/{app}", .handle = handle_hamdb_xml, .ignores_unknown = 1},
    {.pattern = "/v1/{call}/json/{app}", .handle = handle_hamdb_json, .ignores_unknown = 1},
    // Clients of the free callbook also ask without an application name.
    {.pattern = "/v1/{call}/xml", .handle = handle_hamdb_xml, .ignores_unknown = 1},
    {.pattern = "/v1/{call}/json", .handle = handle_hamdb_json, .ignores_unknown = 1},
    {.pattern = "/xml.php",
     .parameters = {{.name = "u"}, {.name = "p", .secret = 1}, {.name = "id"}, {.name = "callsign"},
                    {.name = "prg"}},
     .handle = handle_hamqth,
     .refuse = refuse_hamqth,
     .takes_form = 1,
     .ignores_unknown = 1},
    // The free DXCC query of the European callbook, in XML and in JSON.
    {.pattern = "/dxcc.php",
     .parameters = {{.name = "callsign", .required = 1}},
     .handle = handle_dxcc_xml,
     .refuse = refuse_hamqth,
     .ignores_unknown = 1},
    {.pattern = "/dxcc_json.php",
     .parameters = {{.name = "callsign", .required = 1}},
     .handle = handle_dxcc_json,
     .ignores_unknown = 1},
    {.pattern = "/{call}/json", .handle = handle_public, .ignores_unknown = 1},
    {.pattern = "/{call}/xml", .handle = handle_public_xml, .ignores_unknown = 1},
    {.pattern = "/{call}/xml/{app}", .handle = handle_hamdb_xml, .ignores_unknown = 1},
    {.pattern = "/{call}/json/{app}", .handle = handle_hamdb_json, .ignores_unknown = 1},
};
const std::size_t kavd_route_count = sizeof kavd_routes / sizeof kavd_routes[0];

answer refusal_of_target(std::string_view target, int status, const std::string& message)
{
    return refusal_for(target, kavd_routes, kavd_route_count, status, message);
}

std::string logged_target(std::string_view target)
{
    return loggable_target(target, kavd_routes, kavd_route_count);
}

answer answer_target(std::string_view target, request_place& place, const request_fields& fields,
                     const request_form* form)
{
    answer reply = route_target(target, kavd_routes, kavd_route_count, place, fields, form);
    std::string_view since;
    if (fields.find)
        since = fields.find(fields.context, "If-Modified-Since");
    add_freshness(reply, place.database ? place.database->written : 0, since, form == nullptr);
    return reply;
}
