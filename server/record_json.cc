// Record JSON: the fields of one record line, split the way the record
// formats split it, written as kavd's own object or as the public callbook
// service's shape. Dates become ISO (kavd) or MM/DD/YYYY (public) with the
// century chosen by a window around the current year.
#include "record_json.h"

#include <cstdio>
#include <cstring>

#include "countries.h"
#include "database/record.h"
#include "text.h"
#include "text_fold.h"

namespace {

struct class_text {
    char letter;
    const char* name;
    int morse_wpm;   // the Morse qualification of a Canadian class; -1 a US one
};
// The US operator classes, and the letters kavbuild gives the Canadian
// certificates: the level, told apart by the Morse qualification held. No
// letter is in both lists.
constexpr class_text class_names[] = {
    {'N', "NOVICE", -1}, {'T', "TECHNICIAN", -1}, {'P', "TECHNICIAN PLUS", -1},
    {'G', "GENERAL", -1}, {'A', "ADVANCED", -1}, {'E', "EXTRA", -1},
    {'B', "BASIC", 0}, {'C', "BASIC", 5}, {'F', "BASIC", 12},
    {'H', "BASIC WITH HONOURS", 0}, {'I', "BASIC WITH HONOURS", 5}, {'J', "BASIC WITH HONOURS", 12},
    {'D', "ADVANCED", 0}, {'K', "ADVANCED", 5}, {'L', "ADVANCED", 12},
    {'M', "MORSE", 5}, {'O', "MORSE", 12},
};

const class_text* class_of(const char* class_letter)
{
    if (class_letter[0] && !class_letter[1])
        for (const class_text& c : class_names)
            if (c.letter == class_letter[0])
                return &c;
    return nullptr;
}

// Licence and expiry dates: the 100 years that end ten years after the
// current one (a licence runs ten years).
constexpr int years_ahead = 10;

constexpr int canada_entity = 1;

// Month, day and two-digit year of a date field; 0 when it holds no date.
int read_date(const char* field, int* month, int* day, int* year)
{
    if (!is_digit(field[0]))
        return 0;
    char text[date_text_size];
    format_date(field, text);
    return text[0] && std::sscanf(text, "%d/%d/%d", month, day, year) == 3;
}

}  // namespace

int licence_year(const today_cache& day, int two_digit_year)
{
    int last = day.current_year + years_ahead;
    int year = last / 100 * 100 + two_digit_year;
    return year > last ? year - 100 : year;
}

std::string date_of(const char* field, int full_year_of_birth, const today_cache& day, int iso)
{
    int month = 0;
    int day_of_month = 0;
    int year = 0;
    if (!read_date(field, &month, &day_of_month, &year))
        return "";
    int full = full_year_of_birth ? birth_year_of(day, year) : licence_year(day, year);
    char text[16];
    if (iso)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", full, month, day_of_month);
    else
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day_of_month, full);
    return text;
}

namespace {

// The raw layout's text, without its line feed.
std::string raw_text(const char* line)
{
    std::string out;
    const char* p = line;
    for (; *p && *p != ','; ++p)
        if (*p != ' ')
            out += *p;
    for (; *p && *p != '\n'; ++p)
        out += *p;
    return out;
}

}  // namespace

std::string full_name(char* const fields[])
{
    std::string name;
    for (int f : {first_name, middle_initial, last_name, name_suffix}) {
        if (!fields[f][0])
            continue;
        if (!name.empty())
            name += ' ';
        name += fields[f];
    }
    return name;
}

void split(const char* line, split_record& record)
{
    record.redirect = is_redirect(line);
    std::snprintf(record.text, sizeof record.text, "%s", line);
    split_fields(record.text, record.fields, record_fields);
}

std::string without_blanks(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p)
        if (*p != ' ')
            out += *p;
    return out;
}

const char* class_name(const char* class_letter)
{
    const class_text* found = class_of(class_letter);
    return found ? found->name : "";
}

int morse_wpm(const char* class_letter)
{
    const class_text* found = class_of(class_letter);
    return found ? found->morse_wpm : -1;
}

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
    int found = -1;
    if (where.points)
        found = locate_zip(*where.points, where.stream, fields[zip], location);
    if (own_form && found == 0) {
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
void put_name(std::string& out, const char* name)
{
    if (out.back() != '{')
        out += ',';
    out += '"';
    out += name;
    out += "\":";
}

void put_text(std::string& out, const char* name, std::string_view text)
{
    put_name(out, name);
    put_json_string(out, text);
}

void put_number(std::string& out, const char* name, int number)
{
    put_name(out, name);
    out += std::to_string(number);
}

}  // namespace

void put_json_string(std::string& out, std::string_view text)
{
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
    split(line, record);
    char* const* fields = record.fields;
    out += '{';
    put_text(out, "callsign", without_blanks(fields[callsign]));
    if (record.redirect) {
        put_text(out, "is_now", fields[last_name]);
        put_text(out, "raw", raw_text(line));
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
    put_text(out, "licence_date", date_of(fields[licence_date], 0, day, 1));
    put_text(out, "expiry_date", date_of(fields[unnamed_field], 0, day, 1));
    std::string birth = date_of(fields[birth_date], 1, day, 1);
    if (!birth.empty()) {
        put_text(out, "birth_date", birth);
        char date_text[date_text_size];
        char age_text[age_text_size];
        format_age_on(day, format_date(fields[birth_date], date_text), age_text);
        if (age_text[0])
            put_number(out, "age", std::atoi(age_text));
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
    int found = -1;
    if (where.points)
        found = locate_zip(*where.points, where.stream, fields[zip], location);
    put_name(out, "location");
    out += '{';
    put_text(out, "latitude", location.latitude);
    put_text(out, "longitude", location.longitude);
    put_text(out, "gridsquare", location.gridsquare);
    if (found == 0) {
        // One point stands for the whole zip code's area.
        put_name(out, "approximate");
        out += "true";
        put_text(out, "source", "zip code");
    }
    out += '}';
    put_text(out, "raw", raw_text(line));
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
    split(line, record);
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
