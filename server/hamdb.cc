// The free US and Canadian callbook's shape: the members are gathered once
// as (name, text) and written as either form, so the two never disagree.
// A miss answers NOT_FOUND in every member, as that service does.
#include "hamdb.h"

#include "countries.h"
#include "lookup.h"
#include "xml_answer.h"

namespace {

constexpr const char* not_found = "NOT_FOUND";

constexpr const char* member_names[] = {
    "call", "class", "expires", "grid",  "lat",   "lon", "status", "fname",
    "mi",   "name",  "suffix",  "addr1", "addr2", "state", "zip",  "country",
};
constexpr int members = sizeof member_names / sizeof member_names[0];

struct hamdb_record {
    std::string values[members];
    const char* status = "OK";
};

hamdb_record gather(const char* line, const today_cache& day, const zip_source& where,
                    const std::string& asked)
{
    hamdb_record record;
    if (!line) {
        for (std::string& value : record.values)
            value = not_found;
        record.status = not_found;
        return record;
    }
    split_record split_line;
    split_record_line(line, split_line);
    char* const* fields = split_line.fields;
    zip_location location = location_of(fields[zip], where);
    const country* home = country_of_state(fields[state]);
    std::string* v = record.values;
    v[0] = asked.empty() ? without_blanks(fields[callsign]) : asked;
    v[1] = fields[licence_class];
    v[2] = date_of(fields[unnamed_field], 0, day, 0);
    v[3] = std::move(location.gridsquare);
    v[4] = std::move(location.latitude);
    v[5] = std::move(location.longitude);
    // One letter set as a character: GCC 12 takes a literal's copy here
    // for an overlapping one (-Wrestrict at -O3 -g), which it is not.
    v[6] = 'A';   // the database holds active licences only
    v[7] = fields[first_name];
    v[8] = fields[middle_initial];
    v[9] = fields[last_name];
    v[10] = fields[name_suffix];
    v[11] = fields[street];
    v[12] = fields[city];
    v[13] = fields[state];
    v[14] = fields[zip];
    v[15] = home ? home->name : "";
    return record;
}

}  // namespace

answer hamdb_xml(const char* line, const today_cache& day, const zip_source& where,
                 const std::string& asked)
{
    hamdb_record record = gather(line, day, where, asked);
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("hamdb");
    root.append_attribute("version") = "1.0";
    pugi::xml_node call = root.append_child("callsign");
    for (int m = 0; m < members; ++m)
        add_text(call, member_names[m], record.values[m]);
    add_text(root.append_child("messages"), "status", record.status);
    return xml_answer(200, document);
}

answer hamdb_json(const char* line, const today_cache& day, const zip_source& where,
                  const std::string& asked)
{
    hamdb_record record = gather(line, day, where, asked);
    json call = json::object();
    for (int m = 0; m < members; ++m)
        call[member_names[m]] = std::move(record.values[m]);
    return json_answer(200, json{{"hamdb",
                                  {{"version", "1"},
                                   {"callsign", std::move(call)},
                                   {"messages", {{"status", record.status}}}}}});
}
