// Record JSON: the fields of one record line, split the way the record
// formats split it, written as kavd's own object or as the public callbook
// service's shape. Dates become ISO (kavd) or MM/DD/YYYY (public) with the
// century chosen by a window around the current year.
#include "record_json.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "countries.h"
#include "database/record.h"
#include "text.h"
#include "text_fold.h"

namespace {

constexpr int canada_entity = 1;

}  // namespace

namespace {

// The ISO (YYYY-MM-DD) or US (MM/DD/YYYY) text of a date's parts, the full
// year given, into text (at least date_size bytes); its length.
constexpr int date_size = 32;
int write_date(char* text, int month, int day_of_month, int full_year, int iso)
{
    if (full_year < 0 || full_year > 9999) {
        // Only an odd clock gives such a year: written as ever, in at most
        // 15 characters.
        std::snprintf(text, 16, iso ? "%04d-%02d-%02d" : "%02d/%02d/%04d", iso ? full_year : month,
                      iso ? month : day_of_month, iso ? day_of_month : full_year);
        return static_cast<int>(std::strlen(text));
    }
    char* end = text;
    if (iso) {
        end = put_digits(end, full_year, 4);
        *end++ = '-';
        end = put_digits(end, month, 2);
        *end++ = '-';
        end = put_digits(end, day_of_month, 2);
    } else {
        end = put_digits(end, month, 2);
        *end++ = '/';
        end = put_digits(end, day_of_month, 2);
        *end++ = '/';
        end = put_digits(end, full_year, 4);
    }
    *end = 0;
    return static_cast<int>(end - text);
}

// The date text of a field (see date_of) into text; its length, 0 when the
// field holds no date.
int date_text_of(char* text, const char* field, int full_year_of_birth, const today_cache& day,
                 int iso)
{
    int month = 0;
    int day_of_month = 0;
    int year = 0;
    text[0] = 0;
    if (!date_parts(field, &month, &day_of_month, &year))
        return 0;
    int full = full_year_of_birth ? birth_year_of(day, year) : licence_year(day.current_year, year);
    return write_date(text, month, day_of_month, full, iso);
}

}  // namespace

std::string date_of(const char* field, int full_year_of_birth, const today_cache& day, int iso)
{
    char text[date_size];
    int length = date_text_of(text, field, full_year_of_birth, day, iso);
    return std::string(text, static_cast<std::size_t>(length));
}

namespace {

// The raw layout's text, without its line feed, into text (line_size
// bytes): the blanks of the callsign field left out. Its length.
int raw_text(const char* line, char* text)
{
    int length = 0;
    const char* p = line;
    for (; *p && *p != ',' && length < line_size - 1; ++p)
        if (*p != ' ')
            text[length++] = *p;
    for (; *p && *p != '\n' && length < line_size - 1; ++p)
        text[length++] = *p;
    text[length] = 0;
    return length;
}

// A callsign field without its blanks into text (line_size bytes); its
// length.
int compact_callsign(const char* field, char* text)
{
    int length = 0;
    for (const char* p = field; *p && length < line_size - 1; ++p)
        if (*p != ' ')
            text[length++] = *p;
    text[length] = 0;
    return length;
}

}  // namespace

std::string trustee_name(char* const fields[])
{
    // The Canadian list names a club's trustee, which kavbuild keeps in the
    // field that holds a US licence's expiry date.
    const country* home = country_of_state(fields[state]);
    const char* kept = fields[unnamed_field];
    if (fields[first_name][0] || !home || home->dxcc != canada_entity || !kept[0] || is_digit(kept[0]))
        return "";
    return kept;
}

json record_location(char* const fields[], const zip_source& where, bool own_form)
{
    zip_location location;
    point_result found = point_result::not_found;
    if (where.points)
        found = locate_zip(*where.points, where.stream, fields[zip], location);
    if (own_form && found == point_result::found) {
        // One point stands for the whole zip code's area.
        return json{{"latitude", std::move(location.latitude)},
                    {"longitude", std::move(location.longitude)},
                    {"gridsquare", std::move(location.gridsquare)},
                    {"approximate", true},
                    {"source", "zip code"}};
    }
    return json{{"latitude", std::move(location.latitude)},
                {"longitude", std::move(location.longitude)},
                {"gridsquare", std::move(location.gridsquare)}};
}

namespace {

// A member's name and its colon, after a comma unless it is the first.
void put_name(std::string& out, std::string_view name)
{
    if (out.back() != '{')
        out += ',';
    out += '"';
    out += name;
    out += "\":";
}

// Whether a text goes into JSON as it is: no control character, quote,
// backslash or byte beyond ASCII.
bool plain_json(std::string_view text)
{
    bool plain = true;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        plain &= byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    }
    return plain;
}

void put_text(std::string& out, std::string_view name, std::string_view text)
{
    if (!plain_json(text)) {
        put_name(out, name);
        put_json_string(out, text);
        return;
    }
    // The member whole: its comma, name, colon and quoted text in one piece.
    std::size_t at = out.size();
    std::size_t comma = out.back() != '{';
    out.resize(at + comma + name.size() + text.size() + 5);
    char* p = out.data() + at;
    if (comma)
        *p++ = ',';
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    *p++ = '"';
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p = '"';
}

void put_number(std::string& out, const char* name, int number)
{
    put_name(out, name);
    char digits[12];
    char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

void put_json_string(std::string& out, std::string_view text)
{
    // Most texts need no escape at all: they go in whole.
    if (plain_json(text)) {
        std::size_t at = out.size();
        out.resize(at + text.size() + 2);
        char* p = out.data() + at;
        *p = '"';
        std::memcpy(p + 1, text.data(), text.size());
        p[text.size() + 1] = '"';
        return;
    }
    bool plain = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            plain = false;
    if (!plain) {
        // Beyond ASCII: the library checks it as UTF-8 and escapes it.
        json value = as_utf8(text);
        out += value.dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    // The library's escapes: its short forms, other control characters as
    // \u00xx; everything else, DEL and the slash among it, as it is.
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void write_record(std::string& out, const char* line, const today_cache& day,
                  const zip_source& where)
{
    split_record record;
    split_record_line(line, record);
    char* const* fields = record.fields;
    char text[line_size];
    out += '{';
    put_text(out, "callsign", std::string_view(text, static_cast<std::size_t>(compact_callsign(fields[callsign], text))));
    if (record.redirect) {
        put_text(out, "is_now", fields[last_name]);
        put_text(out, "raw", std::string_view(text, static_cast<std::size_t>(raw_text(line, text))));
        out += '}';
        return;
    }
    // A state field of no country's has entity 0, ADIF's "none".
    const country* home = country_of_state(fields[state]);
    put_text(out, "last_name", fields[last_name]);
    put_text(out, "name_suffix", fields[name_suffix]);
    put_text(out, "first_name", fields[first_name]);
    put_text(out, "middle_initial", fields[middle_initial]);
    put_text(out, "street", fields[street]);
    put_text(out, "city", fields[city]);
    put_text(out, "state", fields[state]);
    put_text(out, "zip", fields[zip]);
    put_text(out, "country", home ? home->name : "");
    put_number(out, "dxcc", home ? home->dxcc : 0);
    put_text(out, "continent", home ? home->continent : "");
    put_text(out, "class", fields[licence_class]);
    put_text(out, "class_name", class_name(fields[licence_class]));
    char date[date_size];
    put_text(out, "licence_date", std::string_view(date, static_cast<std::size_t>(date_text_of(date, fields[licence_date], 0, day, 1))));
    put_text(out, "expiry_date", std::string_view(date, static_cast<std::size_t>(date_text_of(date, fields[unnamed_field], 0, day, 1))));
    int month = 0;
    int day_of_month = 0;
    int year = 0;
    if (date_parts(fields[birth_date], &month, &day_of_month, &year)) {
        int length = write_date(date, month, day_of_month, birth_year_of(day, year), 1);
        put_text(out, "birth_date", std::string_view(date, static_cast<std::size_t>(length)));
        int age = age_on(day, month, day_of_month, year);
        if (age >= 0)
            put_number(out, "age", age);
    }
    put_text(out, "previous_callsign", fields[previous_callsign]);
    put_text(out, "previous_class", fields[previous_class]);
    int morse = morse_wpm(fields[licence_class]);
    if (morse >= 0)
        put_number(out, "morse_wpm", morse);
    std::string trustee = trustee_name(fields);
    if (!trustee.empty())
        put_text(out, "trustee", trustee);
    zip_location location;
    point_result found = point_result::not_found;
    if (where.points)
        found = locate_zip(*where.points, where.stream, fields[zip], location);
    put_name(out, "location");
    out += '{';
    put_text(out, "latitude", location.latitude);
    put_text(out, "longitude", location.longitude);
    put_text(out, "gridsquare", location.gridsquare);
    if (found == point_result::found) {
        // One point stands for the whole zip code's area.
        put_name(out, "approximate");
        out += "true";
        put_text(out, "source", "zip code");
    }
    out += '}';
    put_text(out, "raw", std::string_view(text, static_cast<std::size_t>(raw_text(line, text))));
    out += '}';
}

json record_object(const char* line, const today_cache& day, const zip_source& where)
{
    std::string text;
    write_record(text, line, day, where);
    return json::parse(text);
}

json public_record(const char* line, const today_cache& day, const zip_source& where)
{
    split_record record;
    split_record_line(line, record);
    char* const* fields = record.fields;
    // "CITY, ST ZIP"; without a zip code no blank is left at its end.
    std::string line2 = std::string(fields[city]) + ", " + fields[state];
    if (fields[zip][0])
        line2 += std::string(" ") + fields[zip];
    if (!fields[city][0] && !fields[state][0] && !fields[zip][0])
        line2.clear();
    return json{
        {"status", "VALID"},
        {"type", fields[first_name][0] ? "PERSON" : "CLUB"},
        {"current",
         {{"callsign", without_blanks(fields[callsign])},
          {"operClass", class_name(fields[licence_class])}}},
        {"previous",
         {{"callsign", fields[previous_callsign]},
          {"operClass", class_name(fields[previous_class])}}},
        {"trustee", {{"callsign", ""}, {"name", trustee_name(fields)}}},
        {"name", full_name(fields)},
        {"address", {{"line1", fields[street]}, {"line2", line2}, {"attn", ""}}},
        {"location", record_location(fields, where, false)},
        {"otherInfo",
         {{"grantDate", date_of(fields[licence_date], 0, day, 0)},
          {"expiryDate", date_of(fields[unnamed_field], 0, day, 0)},
          {"lastActionDate", ""},
          {"frn", ""},
          {"ulsUrl", ""}}},
    };
}

json public_invalid() { return json{{"status", "INVALID"}}; }
