// Entities: the country file read with each generation, the entity of a
// station (its licence address or the file's), and the answers that tell
// an entity alone: kavd's /v1/entity/{CALL} and the European callbook's free
// DXCC query in XML (/dxcc.php) and JSON (/dxcc_json.php). That query writes
// lat and lng north and east positive, as its clients plot them, and its
// utc as the country file does, the offset's sign reversed (-8 for Macao,
// eight hours ahead of UTC).
#include "entities.h"

#include <charconv>

#include "adif_entities.h"
#include "answers.h"
#include "countries.h"
#include "hamqth.h"
#include "lookup.h"
#include "record_json.h"
#include "text.h"

namespace {

constexpr const char* no_country_file =
    "the country file is not loaded (install hamradio-files, or start kavd with --country-file FILE)";

const country_table* table_of(const request_place& place)
{
    return place.database && place.database->countries ? place.database->countries.get() : nullptr;
}

}  // namespace

std::shared_ptr<const country_table> load_countries(const database_place& place,
                                                    std::string& note, bool& fatal)
{
    note.clear();
    fatal = false;
    bool named = !place.country_file.empty();
    std::string path = named ? place.country_file : default_country_file;
    auto table = std::make_shared<country_table>();
    std::string error;
    country_file_result result = read_country_file(path, *table, error);
    if (result == country_file_result::read)
        return table;
    std::shared_ptr<served_database> serving = current_database();
    if (serving && serving->countries) {
        const country_table& old = *serving->countries;
        note = "the country file could not be read again (" + error + "); still using " +
               old.path + (old.version.empty() ? "" : " of " + old.version);
        return serving->countries;
    }
    if (result == country_file_result::missing && !named) {
        note = "no country file (" + error +
               "): entities are told only from records' addresses; install hamradio-files or "
               "give --country-file FILE";
        return nullptr;
    }
    note = error;
    fatal = true;
    return nullptr;
}

entity_match station_entity(const country_table& table, const call_parts& parts,
                            const char* record_line)
{
    entity_match match = resolve_call(table, parts);
    if (!record_line || parts.place != call_place::home)
        return match;
    split_record record;
    split_record_line(record_line, record);
    const country* home = country_of_state(record.fields[state]);
    if (!home || (match.dxcc && match.dxcc->adif == home->dxcc))
        return match;
    entity_match address = entity_by_number(table, home->dxcc);
    return address.entity ? address : match;
}

std::string short_number(double value)
{
    if (value == 0)
        return "0";
    char text[32];
    auto [end, fault] = std::to_chars(text, text + sizeof text, value);
    return fault == std::errc() ? std::string(text, end) : std::string("0");
}

json entity_object(const entity_match& match)
{
    json entity = json::object();
    const char* adif_name = adif_entity_name(match.dxcc->adif);
    entity["adif"] = match.dxcc->adif;
    entity["adif_name"] = adif_name ? adif_name : "";
    entity["name"] = match.dxcc->name;
    if (match.entity->wae_only)
        entity["wae"] = match.entity->name;
    entity["cq"] = match.cq;
    entity["itu"] = match.itu;
    entity["continent"] = match.continent;
    entity["latitude"] = match.latitude;
    entity["longitude"] = match.longitude;
    entity["utc_offset"] = match.utc_offset;
    // Matched by the licence address, not by the file.
    if (match.matched.empty())
        entity["matched"] = nullptr;
    else
        entity["matched"] = match.matched;
    entity["exact"] = match.exact;
    return entity;
}

void put_entity(std::string& out, const entity_match& match)
{
    const char* adif_name = adif_entity_name(match.dxcc->adif);
    out += "{\"adif\":";
    out += std::to_string(match.dxcc->adif);
    out += ",\"adif_name\":";
    put_json_string(out, adif_name ? adif_name : "");
    out += ",\"name\":";
    put_json_string(out, match.dxcc->name);
    if (match.entity->wae_only) {
        out += ",\"wae\":";
        put_json_string(out, match.entity->name);
    }
    out += ",\"cq\":";
    out += std::to_string(match.cq);
    out += ",\"itu\":";
    out += std::to_string(match.itu);
    out += ",\"continent\":";
    put_json_string(out, match.continent);
    // The numbers in the library's own shortest form (41.7, -5.0).
    out += ",\"latitude\":";
    out += json(match.latitude).dump();
    out += ",\"longitude\":";
    out += json(match.longitude).dump();
    out += ",\"utc_offset\":";
    out += json(match.utc_offset).dump();
    out += ",\"matched\":";
    if (match.matched.empty())
        out += "null";
    else
        put_json_string(out, match.matched);
    out += match.exact ? ",\"exact\":true}" : ",\"exact\":false}";
}

namespace {

std::string no_entity_text(const call_parts& parts)
{
    if (parts.place == call_place::no_entity)
        return parts.whole + " is maritime or aeronautical mobile, in no entity";
    return "No entity for callsign '" + parts.whole + "'";
}

}  // namespace

answer handle_entity(const route_input& input, request_place& place)
{
    const country_table* table = table_of(place);
    if (!table)
        return error_answer(503, no_country_file);
    call_parts parts = read_call_parts(*value_of(input, "call"));
    std::string line;
    lookup_result found = parts.place == call_place::home ? find_whole_call(parts.whole, place, line)
                                                          : lookup_result::not_found;
    if (found == lookup_result::failed)
        return fault_answer(place, place.cursor);
    entity_match match =
        station_entity(*table, parts, found == lookup_result::found ? line.c_str() : nullptr);
    json body = json::object();
    body["callsign"] = parts.whole;
    body["home"] = parts.home;
    if (!match.entity) {
        answer reply = json_answer(404, json{{"error", no_entity_text(parts)},
                                            {"callsign", parts.whole},
                                            {"home", parts.home}});
        reply.from_database = false;
        return reply;
    }
    body["entity"] = entity_object(match);
    body["country_file"] = table->version;
    answer reply = json_answer(200, body);
    reply.from_database = false;
    return reply;
}

namespace {

// The members of the service's dxcc element, in its order, as texts.
struct dxcc_members {
    std::string callsign, name, details, continent, utc, lat, lng;
    int waz = 0, itu = 0, adif = 0;
};

dxcc_members members_of(const call_parts& parts, const entity_match& match)
{
    dxcc_members m;
    m.callsign = parts.whole;
    m.name = match.dxcc->name;
    m.details = match.entity->name;
    m.continent = match.continent;
    m.utc = short_number(-match.utc_offset);
    m.waz = match.cq;
    m.itu = match.itu;
    m.lat = short_number(match.latitude);
    m.lng = short_number(match.longitude);
    m.adif = match.dxcc->adif;
    return m;
}

// The DXCC query's answer, or its refusal in the service's form; xml
// chooses the form.
answer dxcc_answer(const route_input& input, request_place& place, bool xml)
{
    const country_table* table = table_of(place);
    auto refused = [xml](const std::string& message, int status) {
        return xml ? hamqth_error(message, status) : error_answer(status, message);
    };
    if (!table)
        return refused(no_country_file, 503);
    call_parts parts = read_call_parts(*value_of(input, "callsign"));
    entity_match match = resolve_call(*table, parts);
    if (!match.entity)
        return refused(hamqth_not_found, xml ? 200 : 404);
    dxcc_members m = members_of(parts, match);
    if (xml)
        return hamqth_dxcc(m.callsign, m.name, m.details, m.continent, m.utc, m.waz, m.itu, m.lat,
                           m.lng, m.adif);
    json body = json::object();
    body["callsign"] = m.callsign;
    body["name"] = m.name;
    body["details"] = m.details;
    body["continent"] = m.continent;
    body["utc"] = m.utc;
    body["waz"] = m.waz;
    body["itu"] = m.itu;
    body["lat"] = m.lat;
    body["lng"] = m.lng;
    body["adif"] = m.adif;
    return json_answer(200, body);
}

}  // namespace

answer handle_dxcc_xml(const route_input& input, request_place& place)
{
    answer reply = dxcc_answer(input, place, true);
    reply.from_database = false;
    return reply;
}

answer handle_dxcc_json(const route_input& input, request_place& place)
{
    answer reply = dxcc_answer(input, place, false);
    reply.from_database = false;
    return reply;
}
