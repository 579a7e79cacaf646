// The European callbook's XML interface: every answer is the HamQTH root
// in the service's namespace, holding a session (an id or an error) or one
// record's search element. Errors are told with status 200 and the
// service's own texts, which clients act on (a client logs in again on the
// expired session's text).
#include "hamqth.h"

#include "answers.h"
#include "countries.h"
#include "entities.h"
#include "lookup.h"
#include "sessions.h"
#include "xml_answer.h"

namespace {

constexpr const char* protocol_version = "2.7";
constexpr const char* protocol_namespace = "https://www.hamqth.com";
// Canada's licences carry a province, not a US state.
constexpr int canada_dxcc = 1;

pugi::xml_node add_root(pugi::xml_document& document)
{
    pugi::xml_node root = document.append_child("HamQTH");
    root.append_attribute("version") = protocol_version;
    root.append_attribute("xmlns") = protocol_namespace;
    return root;
}

const std::string* given(const route_input& input, const char* name)
{
    const std::string* value = value_of(input, name);
    return value && !value->empty() ? value : nullptr;
}

}  // namespace

answer hamqth_session(const std::string& id)
{
    pugi::xml_document document;
    add_text(add_root(document).append_child("session"), "session_id", id);
    return xml_answer(200, document);
}

answer hamqth_error(const std::string& message, int status)
{
    pugi::xml_document document;
    add_text(add_root(document).append_child("session"), "error", message);
    return xml_answer(status, document);
}

answer hamqth_dxcc(const std::string& callsign, const std::string& name, const std::string& details,
                   const std::string& continent, const std::string& utc, int waz, int itu,
                   const std::string& lat, const std::string& lng, int adif)
{
    pugi::xml_document document;
    pugi::xml_node dxcc = add_root(document).append_child("dxcc");
    add_text(dxcc, "callsign", callsign);
    add_text(dxcc, "name", name);
    add_text(dxcc, "details", details);
    add_text(dxcc, "continent", continent);
    add_text(dxcc, "utc", utc);
    add_text(dxcc, "waz", std::to_string(waz));
    add_text(dxcc, "itu", std::to_string(itu));
    add_text(dxcc, "lat", lat);
    add_text(dxcc, "lng", lng);
    add_text(dxcc, "adif", std::to_string(adif));
    return xml_answer(200, document);
}

answer hamqth_search(const char* line, const today_cache& day, const zip_source& where,
                     const entity_match* station, bool operating, const std::string& asked)
{
    split_record record;
    split_record_line(line, record);
    char* const* fields = record.fields;
    const country* home = country_of_state(fields[state]);
    std::string address_entity = home ? std::to_string(home->dxcc) : "";
    std::string address_country = home ? home->name : "";
    std::string entity = address_entity;
    std::string country_name = address_country;
    std::string continent = home ? home->continent : "";
    std::string itu, cq, utc_offset;
    if (station && station->entity) {
        if (operating) {
            entity = std::to_string(station->dxcc->adif);
            country_name = station->dxcc->name;
            continent = station->continent;
        }
        itu = std::to_string(station->itu);
        cq = std::to_string(station->cq);
        // As the service's DXCC query writes it: the sign of the country file.
        utc_offset = short_number(-station->utc_offset);
    }
    zip_location location = location_of(fields[zip], where);
    std::string licensed = date_of(fields[licence_date], 0, day, 1);
    std::string born = date_of(fields[birth_date], 1, day, 1);

    pugi::xml_document document;
    pugi::xml_node search = add_root(document).append_child("search");
    add_text(search, "callsign", asked.empty() ? without_blanks(fields[callsign]) : asked);
    // Clients show the nick where a person's first name goes: a club, which
    // has none, is shown by its name.
    add_present(search, "nick", fields[first_name][0] ? std::string(fields[first_name])
                                                      : full_name(fields));
    add_present(search, "qth", fields[city]);
    add_present(search, "country", country_name);
    add_present(search, "adif", entity);
    add_present(search, "itu", itu);
    add_present(search, "cq", cq);
    add_present(search, "grid", location.gridsquare);
    add_present(search, "latitude", location.latitude);
    add_present(search, "longitude", location.longitude);
    add_present(search, "adr_name", full_name(fields));
    add_present(search, "adr_street1", fields[street]);
    add_present(search, "adr_city", fields[city]);
    add_present(search, "adr_zip", fields[zip]);
    add_present(search, "adr_country", address_country);
    add_present(search, "adr_adif", address_entity);
    // A Canadian province is the service's district; a US state its own.
    if (home && home->dxcc == canada_dxcc)
        add_present(search, "district", fields[state]);
    else
        add_present(search, "us_state", fields[state]);
    add_present(search, "lic_year", licensed.substr(0, 4));
    add_present(search, "birth_year", born.substr(0, 4));
    add_present(search, "continent", continent);
    add_present(search, "utc_offset", utc_offset);
    return xml_answer(200, document);
}

namespace {

// A lookup with a session's id, else a login.
answer hamqth_answer(const route_input& input, request_place& place)
{
    if (const std::string* id = given(input, "id")) {
        if (!session_is_open(*id))
            return hamqth_error(hamqth_no_session);
        const std::string* call = given(input, "callsign");
        std::string line, asked;
        lookup_result found =
            call ? find_whole_call(*call, place, line, &asked) : lookup_result::not_found;
        if (found == lookup_result::failed)
            return hamqth_error(told_fault(place, place.cursor), 503);
        if (found != lookup_result::found)
            return hamqth_error(hamqth_not_found);
        if (!place.database || !place.database->countries)
            return hamqth_search(line.c_str(), place.day, place.where, nullptr, false, asked);
        call_parts parts = read_call_parts(*call);
        entity_match station = station_entity(*place.database->countries, parts, line.c_str());
        return hamqth_search(line.c_str(), place.day, place.where, &station,
                             parts.place != call_place::home, asked);
    }
    if (!given(input, "u") || !given(input, "p"))
        return hamqth_error(hamqth_wrong_login);
    std::string id = open_session();
    if (id.empty())
        return hamqth_error("No session can be opened now", 503);
    return hamqth_session(id);
}

}  // namespace

answer handle_hamqth(const route_input& input, request_place& place)
{
    answer reply = hamqth_answer(input, place);
    // Each answer depends on a session, so no cache may keep one.
    reply.from_database = false;
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

answer refuse_hamqth(int status, const std::string& message)
{
    answer reply = hamqth_error(message, status);
    reply.from_database = false;
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

