// The country file, read: each entity is a line of eight fields, each ended
// by ':' (name, CQ zone, ITU zone, continent, latitude, longitude west,
// offset from UTC with its sign reversed, primary prefix, '*' before a WAE
// entity's), then indented aliases separated by ',' and ended by ';'. An
// alias is a prefix or '=' and one callsign, each with overrides: (CQ zone)
// [ITU zone] <latitude/longitude> {continent} ~offset~. The entity numbers
// come from the cty.csv of the same file, whose lines begin with the
// primary prefix and hold the number eight fields from their end.
#include "country_file.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/platform.h"
#include "text.h"

namespace {

// text in single quotes. Built from its first character on: GCC 12 warns
// (-Wrestrict, wrongly) of a one-letter literal put before a string at -O3.
std::string quoted(std::string_view text)
{
    std::string out(1, '\'');
    out += text;
    out += '\'';
    return out;
}

constexpr std::string_view continents[] = {"AF", "AN", "AS", "EU", "NA", "OC", "SA"};
constexpr int most_cq = 40;
constexpr int most_itu = 90;
constexpr double most_offset = 24;
constexpr std::size_t longest_alias = 24;

std::string_view without_white_space(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool read_int(std::string_view text, int lowest, int highest, int& value)
{
    text = without_white_space(text);
    auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    return fault == std::errc() && end == text.data() + text.size() && value >= lowest &&
           value <= highest;
}

bool read_number(std::string_view text, double bound, double& value)
{
    text = without_white_space(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value,
                                        std::chars_format::fixed);
    return fault == std::errc() && end == text.data() + text.size() && value >= -bound &&
           value <= bound;
}

bool read_continent(std::string_view text, char* continent)
{
    text = without_white_space(text);
    for (std::string_view known : continents)
        if (text == known) {
            continent[0] = known[0];
            continent[1] = known[1];
            continent[2] = 0;
            return true;
        }
    return false;
}

// Reads one text line at a time, counting them, without its line end.
struct line_reader {
    std::string_view text;
    int number = 0;
    bool next(std::string_view& line)
    {
        if (text.empty() || (text.size() == 1 && text[0] == ctrl_z))
            return false;
        std::size_t end = text.find('\n');
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++number;
        return true;
    }
};

std::string at(std::string_view name, int line)
{
    return std::string(name) + ":" + std::to_string(line) + ": ";
}

// An entity's line: eight fields, each ended by ':'.
bool read_entity_line(std::string_view line, country_entity& entity, std::string& fault)
{
    std::string_view fields[8];
    for (std::string_view& field : fields) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            fault = "an entity's line needs eight fields, each ended by ':'";
            return false;
        }
        field = without_white_space(line.substr(0, colon));
        line.remove_prefix(colon + 1);
    }
    if (!without_white_space(line).empty()) {
        fault = "text after the eighth field of an entity's line";
        return false;
    }
    double west = 0;
    double reversed = 0;
    std::string_view primary = fields[7];
    if (fields[0].empty()) {
        fault = "an entity without a name";
    } else if (!read_int(fields[1], 1, most_cq, entity.cq)) {
        fault = "the CQ zone '" + std::string(fields[1]) + "' is not a number from 1 to 40";
    } else if (!read_int(fields[2], 1, most_itu, entity.itu)) {
        fault = "the ITU zone '" + std::string(fields[2]) + "' is not a number from 1 to 90";
    } else if (!read_continent(fields[3], entity.continent)) {
        fault = "the continent '" + std::string(fields[3]) + "' is none of AF AN AS EU NA OC SA";
    } else if (!read_number(fields[4], 90, entity.latitude)) {
        fault = "the latitude '" + std::string(fields[4]) + "' is not a number of degrees from -90 to 90";
    } else if (!read_number(fields[5], 180, west)) {
        fault = "the longitude '" + std::string(fields[5]) + "' is not a number of degrees from -180 to 180";
    } else if (!read_number(fields[6], most_offset, reversed)) {
        fault = "the offset from UTC '" + std::string(fields[6]) + "' is not a number of hours";
    } else if (primary.empty() || primary == "*") {
        fault = "an entity without a primary prefix";
    }
    if (!fault.empty())
        return false;
    entity.name = std::string(fields[0]);
    entity.wae_only = primary.front() == '*';
    if (entity.wae_only)
        primary.remove_prefix(1);
    entity.primary = std::string(primary);
    // The file writes longitude west and the offset as what is added to
    // local time to give UTC.
    entity.longitude = west == 0 ? 0 : -west;
    entity.utc_offset = reversed == 0 ? 0 : -reversed;
    return true;
}

bool is_alias_char(char c)
{
    return is_upper(c) || is_digit(c) || c == '/';
}

// One alias with its overrides.
bool read_alias(std::string_view text, country_alias& alias, bool& exact, std::string& fault)
{
    exact = !text.empty() && text.front() == '=';
    if (exact)
        text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && is_alias_char(text[end]))
        ++end;
    alias.text = std::string(text.substr(0, end));
    if (alias.text.empty() || alias.text.size() > longest_alias) {
        fault = quoted(text) + " is not a prefix or a callsign";
        return false;
    }
    // An exact callsign that a lookup reads otherwise (a '/' at its start
    // or end, two side by side) would never be met.
    if (exact && read_call_parts(alias.text).whole != alias.text) {
        fault = quoted("=" + alias.text) + " is not a callsign";
        return false;
    }
    std::string_view rest = text.substr(end);
    while (!rest.empty()) {
        char open = rest.front();
        char close = open == '(' ? ')' : open == '[' ? ']' : open == '<' ? '>' : open == '{' ? '}' :
                     open == '~' ? '~' : 0;
        std::size_t shut = close ? rest.find(close, 1) : std::string_view::npos;
        if (shut == std::string_view::npos) {
            fault = quoted(rest) + " after the alias " + alias.text +
                    " is no override: (CQ zone) [ITU zone] <latitude/longitude> {continent} ~offset~";
            return false;
        }
        std::string_view inside = rest.substr(1, shut - 1);
        bool good = true;
        if (open == '(') {
            good = read_int(inside, 1, most_cq, alias.cq);
        } else if (open == '[') {
            good = read_int(inside, 1, most_itu, alias.itu);
        } else if (open == '{') {
            good = read_continent(inside, alias.continent);
        } else if (open == '~') {
            good = read_number(inside, most_offset, alias.utc_offset);
            alias.utc_offset = alias.utc_offset == 0 ? 0 : -alias.utc_offset;
            alias.has_offset = true;
        } else {
            std::size_t slash = inside.find('/');
            double west = 0;
            good = slash != std::string_view::npos &&
                   read_number(inside.substr(0, slash), 90, alias.latitude) &&
                   read_number(inside.substr(slash + 1), 180, west);
            alias.longitude = west == 0 ? 0 : -west;
            alias.has_position = true;
        }
        if (!good) {
            fault = "the override '" + std::string(rest.substr(0, shut + 1)) + "' of the alias " +
                    alias.text + " is out of its range";
            return false;
        }
        rest.remove_prefix(shut + 1);
    }
    return true;
}

bool is_version(std::string_view text)
{
    if (text.size() != 11 || text.substr(0, 3) != "VER")
        return false;
    for (char c : text.substr(3))
        if (!is_digit(c))
            return false;
    return true;
}

// The entity numbers of cty.csv by primary prefix as written ('*' kept).
bool read_numbers(std::string_view csv, std::string_view csv_name,
                  std::map<std::string, int, std::less<>>& numbers, std::string& error)
{
    line_reader lines{csv};
    std::string_view line;
    while (lines.next(line)) {
        if (without_white_space(line).empty())
            continue;
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        while (true) {
            std::size_t comma = rest.find(',');
            fields.push_back(without_white_space(rest.substr(0, comma)));
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        int number = 0;
        if (fields.size() < 10 || fields[0].empty() ||
            !read_int(fields[fields.size() - 8], 0, 999, number)) {
            error = at(csv_name, lines.number) +
                    "a line needs ten fields, the primary prefix first and the entity number third";
            return false;
        }
        numbers.emplace(std::string(fields[0]), number);
    }
    return true;
}

bool by_text(const country_alias& a, const country_alias& b)
{
    return a.text < b.text;
}

const country_alias* find_alias(const std::vector<country_alias>& aliases, std::string_view text)
{
    auto found = std::lower_bound(aliases.begin(), aliases.end(), text,
                                  [](const country_alias& a, std::string_view t) { return a.text < t; });
    return found != aliases.end() && found->text == text ? &*found : nullptr;
}

void set_continent(char* to, const char* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = 0;
}

entity_match match_of(const country_table& table, const country_alias& alias, bool exact)
{
    entity_match match;
    const country_entity& entity = table.entities[static_cast<std::size_t>(alias.entity)];
    match.entity = &entity;
    match.dxcc = entity.parent >= 0 ? &table.entities[static_cast<std::size_t>(entity.parent)] : &entity;
    match.cq = alias.cq ? alias.cq : entity.cq;
    match.itu = alias.itu ? alias.itu : entity.itu;
    set_continent(match.continent, alias.continent[0] ? alias.continent : entity.continent);
    match.latitude = alias.has_position ? alias.latitude : entity.latitude;
    match.longitude = alias.has_position ? alias.longitude : entity.longitude;
    match.utc_offset = alias.has_offset ? alias.utc_offset : entity.utc_offset;
    match.exact = exact;
    match.matched = (exact ? "=" : "") + alias.text;
    return match;
}

}  // namespace

std::string csv_beside(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".csv";
    return path.substr(0, dot) + ".csv";
}

country_file_result parse_country_file(std::string_view dat, std::string_view dat_name,
                                       std::string_view csv, std::string_view csv_name,
                                       country_table& table, std::string& error)
{
    std::map<std::string, int, std::less<>> numbers;
    if (!read_numbers(csv, csv_name, numbers, error))
        return country_file_result::malformed;

    country_table read;
    line_reader lines{dat};
    std::string_view line;
    bool in_aliases = false;
    int entity_line = 0;
    std::string fault;
    while (lines.next(line)) {
        if (!in_aliases) {
            if (without_white_space(line).empty())
                continue;
            country_entity entity;
            if (is_blank(line.front())) {
                fault = "an alias line outside an entity (an entity's line begins at the margin)";
            } else if (read_entity_line(line, entity, fault)) {
                std::string key = (entity.wae_only ? "*" : "") + entity.primary;
                auto number = numbers.find(key);
                if (number == numbers.end()) {
                    error = std::string(csv_name) + ": no line for the entity " + entity.name +
                            " (" + key + ") of " + std::string(dat_name) + ":" +
                            std::to_string(lines.number);
                    return country_file_result::malformed;
                }
                entity.adif = number->second;
                read.entities.push_back(std::move(entity));
                in_aliases = true;
                entity_line = lines.number;
                continue;
            }
            error = at(dat_name, lines.number) + fault;
            return country_file_result::malformed;
        }
        if (!line.empty() && !is_blank(line.front())) {
            error = at(dat_name, entity_line) + "the aliases of " + read.entities.back().name +
                    " are not ended by ';'";
            return country_file_result::malformed;
        }
        std::string_view rest = line;
        while (!rest.empty() && in_aliases) {
            std::size_t stop = rest.find_first_of(",;");
            std::string_view piece = without_white_space(rest.substr(0, stop));
            bool last = stop != std::string_view::npos && rest[stop] == ';';
            bool ended = stop != std::string_view::npos;
            rest = ended ? rest.substr(stop + 1) : std::string_view();
            if (piece.empty()) {
                if (!ended)
                    break;   // a line's end after a ','
                error = at(dat_name, lines.number) + "an empty alias of " + read.entities.back().name;
                return country_file_result::malformed;
            }
            if (!ended) {
                error = at(dat_name, lines.number) + "the alias " + std::string(piece) +
                        " is not followed by ',' or ';'";
                return country_file_result::malformed;
            }
            country_alias alias;
            bool exact = false;
            if (!read_alias(piece, alias, exact, fault)) {
                error = at(dat_name, lines.number) + fault;
                return country_file_result::malformed;
            }
            alias.entity = static_cast<int>(read.entities.size() - 1);
            if (exact && is_version(alias.text))
                read.version = alias.text.substr(3);
            else if (exact)
                read.exact.push_back(std::move(alias));
            else
                read.prefixes.push_back(std::move(alias));
            if (last)
                in_aliases = false;
        }
        if (!in_aliases && !without_white_space(rest).empty()) {
            error = at(dat_name, lines.number) + "text after the ';' that ends the aliases of " +
                    read.entities.back().name;
            return country_file_result::malformed;
        }
    }
    if (in_aliases) {
        error = at(dat_name, entity_line) + "the aliases of " + read.entities.back().name +
                " are not ended by ';'";
        return country_file_result::malformed;
    }
    if (read.entities.empty()) {
        error = std::string(dat_name) + ": holds no entity";
        return country_file_result::malformed;
    }
    // A WAE entity counts for DXCC as the entity of its number.
    for (country_entity& entity : read.entities) {
        if (!entity.wae_only)
            continue;
        for (std::size_t i = 0; i < read.entities.size(); ++i)
            if (!read.entities[i].wae_only && read.entities[i].adif == entity.adif) {
                entity.parent = static_cast<int>(i);
                break;
            }
    }
    // Of one alias written twice, the first stands.
    std::stable_sort(read.exact.begin(), read.exact.end(), by_text);
    std::stable_sort(read.prefixes.begin(), read.prefixes.end(), by_text);
    auto same = [](const country_alias& a, const country_alias& b) { return a.text == b.text; };
    read.exact.erase(std::unique(read.exact.begin(), read.exact.end(), same), read.exact.end());
    read.prefixes.erase(std::unique(read.prefixes.begin(), read.prefixes.end(), same),
                        read.prefixes.end());
    for (const country_alias& alias : read.prefixes)
        read.longest_prefix = std::max(read.longest_prefix, alias.text.size());
    read.path = std::string(dat_name);
    table = std::move(read);
    return country_file_result::read;
}

namespace {

country_file_result read_whole(const std::string& path, std::string& text, std::string& error)
{
    errno = 0;
    std::FILE* stream = platform.open_stream(path.c_str(), "rb");
    if (!stream) {
        int code = last_error();
        error = "cannot read " + path + ": " + error_text(code);
        return code == ENOENT ? country_file_result::missing : country_file_result::malformed;
    }
    char block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0)
        text.append(block, got);
    bool failed = std::ferror(stream) != 0;
    int code = last_error();
    platform.close_stream(stream);
    if (failed) {
        error = "cannot read " + path + ": " + error_text(code);
        return country_file_result::malformed;
    }
    return country_file_result::read;
}

}  // namespace

country_file_result read_country_file(const std::string& path, country_table& table,
                                      std::string& error)
{
    std::string dat;
    std::string csv;
    std::string csv_path = csv_beside(path);
    country_file_result result = read_whole(path, dat, error);
    if (result == country_file_result::read)
        result = read_whole(csv_path, csv, error);
    if (result != country_file_result::read)
        return result;
    return parse_country_file(dat, path, csv, csv_path, table, error);
}

entity_match resolve_call(const country_table& table, const call_parts& parts)
{
    if (const country_alias* alias = find_alias(table.exact, parts.whole))
        return match_of(table, *alias, true);
    if (parts.place == call_place::no_entity)
        return {};
    if (parts.place == call_place::home && !parts.home.empty() && parts.home != parts.whole)
        if (const country_alias* alias = find_alias(table.exact, parts.home))
            return match_of(table, *alias, true);
    std::string_view operating = parts.operating;
    for (std::size_t length = std::min(operating.size(), table.longest_prefix); length > 0; --length)
        if (const country_alias* alias = find_alias(table.prefixes, operating.substr(0, length)))
            return match_of(table, *alias, false);
    return {};
}

entity_match resolve_call(const country_table& table, std::string_view text)
{
    return resolve_call(table, read_call_parts(text));
}

std::size_t country_table_bytes(const country_table& table)
{
    std::size_t bytes = sizeof table + table.path.capacity() + table.version.capacity();
    for (const country_entity& entity : table.entities)
        bytes += sizeof entity + (entity.name.capacity() > 15 ? entity.name.capacity() + 1 : 0) +
                 (entity.primary.capacity() > 15 ? entity.primary.capacity() + 1 : 0);
    bytes += (table.entities.capacity() - table.entities.size()) * sizeof(country_entity);
    for (const auto* list : {&table.exact, &table.prefixes}) {
        bytes += list->capacity() * sizeof(country_alias);
        for (const country_alias& alias : *list)
            bytes += alias.text.capacity() > 15 ? alias.text.capacity() + 1 : 0;
    }
    return bytes;
}

entity_match entity_by_number(const country_table& table, int adif)
{
    entity_match match;
    for (const country_entity& entity : table.entities) {
        if (entity.wae_only || entity.adif != adif)
            continue;
        match.entity = match.dxcc = &entity;
        match.cq = entity.cq;
        match.itu = entity.itu;
        set_continent(match.continent, entity.continent);
        match.latitude = entity.latitude;
        match.longitude = entity.longitude;
        match.utc_offset = entity.utc_offset;
        break;
    }
    return match;
}
