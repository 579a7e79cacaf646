// Fill: looks a contact's callsign up by its home callsign, turns the record
// into ADIF values (the name and address as kav shows them, the entity of
// the state or of the prefix worked from, the zip code's point and grid
// square), and writes them into the fields left empty, or after the last
// field when the contact lacks them, in the contact's own style.
#include "fill.h"

#include <cstdio>
#include <cstring>

#include "adif_entities.h"
#include "database/record.h"
#include "entity.h"
#include "maidenhead.h"
#include "place.h"
#include "portable.h"
#include "text.h"

namespace {

// Values of ADIF's text fields are ASCII; a record holding other bytes (an
// old disc's own character set) gives that field nothing.
bool is_adif_text(std::string_view value, bool multiline)
{
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 || byte > 126) && !(multiline && (c == '\r' || c == '\n')))
            return false;
    }
    return true;
}

void add_word(std::string& text, const char* word, const char* after = "")
{
    if (!word[0])
        return;
    if (!text.empty())
        text += ' ';
    text += word;
    text += after;
}

// First name, middle initial with its period, last name and suffix, as
// kav's layouts write them; a club has only its name.
std::string name_of(char* const fields[]) { return full_name(fields, "."); }

// The mailing label: name, street, "CITY, ST ZIP", and the country.
std::string address_of(char* const fields[], const std::string& name, int entity)
{
    std::string lines[4];
    lines[0] = name;
    lines[1] = fields[street];
    std::string& place = lines[2];
    place = fields[city];
    std::string state_zip;
    add_word(state_zip, fields[state]);
    add_word(state_zip, fields[zip]);
    if (!place.empty() && !state_zip.empty())
        place += ", ";
    place += state_zip;
    if (const char* country = adif_entity_name(entity))
        lines[3] = country;
    std::string address;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        if (!address.empty())
            address += "\r\n";
        address += line;
    }
    return address;
}

// The tag names of new fields follow the case of the contact's own.
bool writes_lower_case(const adif_piece& contact, const adif_field* call)
{
    const adif_field& model = call ? *call : contact.fields.front();
    for (char c : field_name(contact, model))
        if (c >= 'a' && c <= 'z')
            return true;
    return false;
}

// The contact's fields that fill reads or writes, found in one pass over it.
struct fields_found {
    const adif_field* call = nullptr;
    const adif_field* filled[fill_field_count] = {};
};

fields_found find_fields(const adif_piece& contact)
{
    constexpr std::string_view names[fill_field_count] = {
        "NAME", "QTH", "ADDRESS", "STATE", "COUNTRY", "DXCC", "CQZ", "ITUZ", "CONT", "GRIDSQUARE", "LAT", "LON",
    };
    fields_found found;
    for (const adif_field& field : contact.fields) {
        std::string_view name = field_name(contact, field);
        if (!found.call && same_field_name(name, "CALL")) {
            found.call = &field;
            continue;
        }
        for (int f = 0; f < fill_field_count; ++f) {
            if (!found.filled[f] && name.size() == names[f].size() && same_field_name(name, names[f])) {
                found.filled[f] = &field;
                break;
            }
        }
    }
    return found;
}

constexpr const char* lower_field_names[fill_field_count] = {
    "name", "qth", "address", "state", "country", "dxcc", "cqz", "ituz", "cont", "gridsquare", "lat", "lon",
};

// The values of the contact's entity that agree with what it logged: none
// where it logged another entity or continent, no zones where it logged
// other zones.
void put_entity(const contact_entity& entity, const adif_piece& contact, const country_table* table,
                record_values& values)
{
    const char* country = adif_entity_name(entity.number);
    if (!country || logs_other_entity(contact, entity.number, table) ||
        (!entity.continent.empty() && logs_other_continent(contact, entity)))
        return;
    values.value[fill_country] = country;
    values.value[fill_dxcc] = std::to_string(entity.number);
    values.value[fill_cont] = entity.continent;
    if (entity.cq != 0 && entity.itu != 0 && !logs_other_zone(contact, entity)) {
        values.value[fill_cqz] = std::to_string(entity.cq);
        values.value[fill_ituz] = std::to_string(entity.itu);
    }
}

bool only_spacing(std::string_view text)
{
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

}  // namespace

std::string adif_location(std::int32_t millionths, bool latitude)
{
    char direction = latitude ? (millionths < 0 ? 'S' : 'N') : (millionths < 0 ? 'W' : 'E');
    long long magnitude = millionths < 0 ? -static_cast<long long>(millionths) : millionths;
    // Thousandths of a minute, rounded half up: 60 / 1000 of a millionth.
    long long thousandths = (magnitude * 60 + 500) / 1000;
    long long degrees = thousandths / 60000;
    long long rest = thousandths % 60000;
    // XDDD MM.MMM, written digit by digit: a log of many contacts writes two
    // of them for each.
    long long minutes = rest / 1000;
    long long decimals = rest % 1000;
    char text[11];
    text[0] = direction;
    text[1] = static_cast<char>('0' + degrees / 100 % 10);
    text[2] = static_cast<char>('0' + degrees / 10 % 10);
    text[3] = static_cast<char>('0' + degrees % 10);
    text[4] = ' ';
    text[5] = static_cast<char>('0' + minutes / 10);
    text[6] = static_cast<char>('0' + minutes % 10);
    text[7] = '.';
    text[8] = static_cast<char>('0' + decimals / 100);
    text[9] = static_cast<char>('0' + decimals / 10 % 10);
    text[10] = static_cast<char>('0' + decimals % 10);
    return std::string(text, sizeof text);
}

int read_overwrite_list(std::string_view list, fill_settings& settings, std::string& reason)
{
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string name(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        upper_case(name.data());
        if (name.empty())
            continue;
        if (name == "GRIDSQUARE") {
            reason = "a grid square logged on the air is never replaced: GRIDSQUARE cannot be overwritten";
            return -1;
        }
        int found = -1;
        for (int f = 0; f < fill_field_count; ++f)
            if (name == fill_field_names[f])
                found = f;
        if (found < 0) {
            reason = "--overwrite names '" + name +
                     "', which is not one of NAME, QTH, ADDRESS, STATE, COUNTRY, DXCC, CQZ, ITUZ, CONT, LAT, LON";
            return -1;
        }
        settings.overwrite[found] = true;
    }
    return 0;
}

int values_of_record(const std::string& line, const logged_call& call, const adif_piece& contact,
                     const fill_settings& settings, callbook& book, record_values& values)
{
    values = {};
    split_record record;
    split_record_line(line.c_str(), record);
    char* const* fields = record.fields;

    record_home home;
    if (home_of_record(fields, book, home) != 0)
        return -1;
    // A contact whose own fields place the station elsewhere than the
    // record's address was worked away from home, whatever the callsign says.
    bool elsewhere = call.place == at_home && !logged_elsewhere(contact, home, settings.countries).empty();
    bool home_fields = call.place == at_home && !elsewhere;
    contact_entity entity = entity_of_contact(call, &home, elsewhere, settings.countries);

    std::string name = name_of(fields);
    values.value[fill_name] = name;
    values.value[fill_address] = address_of(fields, name, home.entity);
    put_entity(entity, contact, settings.countries, values);
    // Where the record lives is where the station was only at home.
    if (home_fields) {
        values.value[fill_qth] = fields[city];
        values.value[fill_state] = home.state;
        if (home.has_point) {
            values.has_point = true;
            values.point = home.point;
            char locator[locator_size];
            maidenhead_locator(values.point.latitude, values.point.longitude, locator);
            values.value[fill_gridsquare] = locator;
            values.value[fill_lat] = adif_location(values.point.latitude, true);
            values.value[fill_lon] = adif_location(values.point.longitude, false);
        }
    }
    for (int f = 0; f < fill_field_count; ++f)
        if (!is_adif_text(values.value[f], f == fill_address))
            values.value[f].clear();
    return 0;
}

int fill_contact(const adif_piece& contact, const fill_settings& settings, callbook& book,
                 std::string& out, fill_tally& tally)
{
    ++tally.contacts;
    out = contact.bytes;
    fields_found found = find_fields(contact);
    const adif_field* call_field = found.call;
    if (!call_field)
        return 0;
    std::string_view logged = field_value(contact, *call_field);
    logged_call call = read_logged_call(logged);
    callbook_entry entry;
    if (!call.home.empty() && book.look_up(book, call.home, entry) == lookup_result::failed)
        return -1;
    record_values values;
    if (!entry.found) {
        // A callsign of neither country the callbook holds is DX, not a miss.
        std::string home = call.home.empty() ? trimmed_call(logged) : call.home;
        if (country_block(home) == 0)
            ++tally.dx;
        else
            ++tally.not_found;
        // Its entity all the same, from the country file.
        put_entity(entity_of_contact(call, nullptr, false, settings.countries), contact,
                   settings.countries, values);
    } else if (values_of_record(entry.line, call, contact, settings, book, values) != 0) {
        return -1;
    }

    // A grid square logged on the air outranks the zip code's point: the
    // point's latitude and longitude are filled only where they agree with it.
    const adif_field* logged_grid = found.filled[fill_gridsquare];
    if (logged_grid && !is_blank(field_value(contact, *logged_grid))) {
        grid_square square;
        std::string_view grid = field_value(contact, *logged_grid);
        if (!values.has_point || parse_locator(grid, square) != 0 ||
            !square_holds(square, values.point.latitude, values.point.longitude)) {
            values.value[fill_lat].clear();
            values.value[fill_lon].clear();
        }
    }
    // A latitude or longitude logged is the station's: the zip code's point
    // gives neither the other half of it nor a grid square that does not
    // hold it.
    auto kept = [&](int f) {
        return found.filled[f] && !is_blank(field_value(contact, *found.filled[f])) &&
               !settings.overwrite[f];
    };
    if (kept(fill_lat) || kept(fill_lon)) {
        values.value[fill_lat].clear();
        values.value[fill_lon].clear();
        std::int32_t latitude = 0;
        std::int32_t longitude = 0;
        grid_square square;
        if (!found.filled[fill_lat] || !found.filled[fill_lon] ||
            read_adif_location(field_value(contact, *found.filled[fill_lat]), true, latitude) != 0 ||
            read_adif_location(field_value(contact, *found.filled[fill_lon]), false, longitude) != 0 ||
            parse_locator(values.value[fill_gridsquare], square) != 0 ||
            !square_holds(square, latitude, longitude))
            values.value[fill_gridsquare].clear();
    }

    // The fields to write, by number: each replaces a field that stands
    // empty (or is overwritten), or is added after the last one.
    const adif_field* replaces[fill_field_count] = {};
    bool adds[fill_field_count] = {};
    bool changed = false;
    for (int f = 0; f < fill_field_count; ++f) {
        const std::string& value = values.value[f];
        if (value.empty())
            continue;
        const adif_field* present = found.filled[f];
        if (!present) {
            adds[f] = changed = true;
            continue;
        }
        std::string_view now = field_value(contact, *present);
        bool logged_value = !is_blank(now);
        if (logged_value && (!settings.overwrite[f] || f == fill_gridsquare))
            continue;
        if (now == value)
            continue;
        replaces[f] = present;
        changed = true;
    }
    if (!changed)
        return 0;
    ++tally.filled;

    // The fields in the order they stand, each replaced from its tag to
    // the end of its value, its name and type as written. The new ones go
    // after the last field, each after the spacing that stands between that
    // field and <EOR>. A comment there (the confirmation service writes
    // "// QSL record inserted" after a value) stays beside its value: the
    // new fields go after the comment's line end, one a line, or, when no
    // line end follows it, before the last field's tag, each followed by a
    // blank.
    const adif_field& last = contact.fields.back();
    std::size_t last_end = last.data + last.data_length;
    std::string_view gap(contact.bytes.data() + last_end, contact.end_tag - last_end);
    std::size_t insert_at = last_end;
    std::string_view before = gap;   // what stands before each new field
    std::string_view after;          // and after it
    if (!only_spacing(gap)) {
        std::size_t line_end = gap.rfind('\n');
        before = {};
        if (line_end != std::string_view::npos) {
            insert_at = last_end + line_end + 1;
            after = line_end > 0 && gap[line_end - 1] == '\r' ? "\r\n" : "\n";
        } else {
            insert_at = last.tag;
            after = " ";
        }
    }
    out.clear();
    out.reserve(contact.bytes.size() + 512);
    bool lower = writes_lower_case(contact, call_field);
    bool inserted = false;
    std::size_t at = 0;
    auto insert_new_fields = [&]() {
        out.append(contact.bytes, at, insert_at - at);
        at = insert_at;
        inserted = true;
        for (int f = 0; f < fill_field_count; ++f) {
            if (!adds[f])
                continue;
            out += before;
            append_field(out, lower ? lower_field_names[f] : fill_field_names[f], "", values.value[f]);
            out += after;
        }
    };
    for (const adif_field& field : contact.fields) {
        for (int f = 0; f < fill_field_count; ++f) {
            if (replaces[f] != &field)
                continue;
            if (!inserted && insert_at <= field.tag)
                insert_new_fields();
            out.append(contact.bytes, at, field.tag - at);
            std::string_view type(contact.bytes.data() + field.type, field.type_length);
            append_field(out, field_name(contact, field), type, values.value[f]);
            at = field.data + field.data_length;
        }
    }
    if (!inserted)
        insert_new_fields();
    out.append(contact.bytes, at, std::string::npos);
    return 0;
}
