// Answers: routes a request target to its search, runs the search through
// the shared search core with a JSON sink that keeps one page of records,
// and writes the answer. The paths:
//   /v1/call/{CALL}   /v1/name?last=&first=   /v1/location?state=&city=
//   /v1/zip/{ZIP}     /v1/grid/{LOCATOR}      /v1/health
//   /{CALL}/json (the public shape)
#include "answers.h"

#include <cstring>
#include <vector>

#include "queries/callsign.h"
#include "queries/city_state.h"
#include "queries/name.h"
#include "queries/zip.h"
#include "record_json.h"
#include "maidenhead.h"
#include "text.h"

namespace {

// The most records a request may skip: enough for any run of a national
// database, small enough that the sum with limit cannot overflow.
constexpr long largest_offset = 1000000000;

struct parameter {
    std::string name;
    std::string value;
};

// One page of a listing: the records after offset, at most limit of them,
// and whether the run holds more.
struct json_page {
    long skip = 0;
    long limit = default_limit;
    json records = json::array();
    bool more = false;
    const today_cache* day = nullptr;
    zip_source where;
};

int deliver_to_page(record_sink& sink, char* line, int)
{
    auto& page = *static_cast<json_page*>(sink.context);
    if (page.skip > 0) {
        --page.skip;
        return 0;
    }
    if (static_cast<long>(page.records.size()) >= page.limit) {
        page.more = true;
        return 1;
    }
    page.records.push_back(record_object(line, *page.day, page.where));
    return 0;
}

record_sink page_sink(json_page& page)
{
    record_sink sink;
    sink.deliver = deliver_to_page;
    sink.context = &page;
    return sink;
}

std::string dumped(const json& value)
{
    // Bytes of the database that are not UTF-8 must not stop an answer.
    return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

answer json_answer(int status, const json& value) { return {status, dumped(value)}; }

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Well-formed UTF-8 with no control characters.
int is_text(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                return 0;
            ++p;
            continue;
        }
        int follow = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
        if (c > 0xF4 || follow < 0 || end - p <= follow)
            return 0;
        unsigned code = c & (0x3Fu >> follow);
        for (int i = 1; i <= follow; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return 0;
            code = code << 6 | (p[i] & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((follow == 2 && code < 0x800) || (follow == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        p += follow + 1;
    }
    return 1;
}

// A whole number from 0 to largest, digits only.
int read_count(const std::string& text, long largest, long* value)
{
    if (text.empty() || text.size() > 10)
        return 0;
    long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    if (number > largest)
        return 0;
    *value = number;
    return 1;
}

// Splits a query into parameters, each name allowed and given once, and
// takes limit and offset into page. An error answer's status when not.
int read_parameters(std::string_view query, const std::vector<std::string>& allowed,
                    std::vector<parameter>& found, json_page& page, std::string& error)
{
    while (!query.empty()) {
        std::size_t end = query.find('&');
        std::string_view piece = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (piece.empty())
            continue;
        std::size_t equals = piece.find('=');
        parameter p;
        if (!decode_text(piece.substr(0, equals), p.name, 1) ||
            (equals != std::string_view::npos && !decode_text(piece.substr(equals + 1), p.value, 1))) {
            error = "the query is not well-formed percent-encoded text";
            return 400;
        }
        bool known = p.name == "limit" || p.name == "offset";
        for (const std::string& name : allowed)
            known = known || p.name == name;
        if (!known) {
            error = "unknown parameter '" + p.name + "'";
            return 400;
        }
        for (const parameter& earlier : found) {
            if (earlier.name == p.name) {
                error = "parameter '" + p.name + "' is given twice";
                return 400;
            }
        }
        if (p.name == "limit" && (!read_count(p.value, largest_limit, &page.limit) || page.limit < 1)) {
            error = "limit must be a whole number from 1 to 1000";
            return 400;
        }
        if (p.name == "offset" && !read_count(p.value, largest_offset, &page.skip)) {
            error = "offset must be a whole number from 0 to 1000000000";
            return 400;
        }
        found.push_back(std::move(p));
    }
    return 0;
}

const parameter* find_parameter(const std::vector<parameter>& found, const char* name)
{
    for (const parameter& p : found)
        if (p.name == name)
            return &p;
    return nullptr;
}

answer listing(const json_page& page, json extra = nullptr)
{
    json body{{"records", page.records}, {"more", page.more}};
    if (!extra.is_null())
        for (auto& [key, value] : extra.items())
            body[key] = value;
    return json_answer(200, body);
}

answer answer_call(std::string call, json_page& page, request_place& place)
{
    if (call.size() < 2)
        return error_answer(400, "a callsign, digit and suffix or suffix has two or more characters");
    // As a word typed at kav's prompt, so a miss names it the same way.
    upper_case(call.data());
    record_sink sink = page_sink(page);
    call_trail trail;
    int result = search_call(call.c_str(), place.cursor, sink, trail);
    if (result == search_no_record)
        return error_answer(404, std::string("No record for callsign '") + trail.ended_at + "'");
    if (result == search_chain_too_long)
        return error_answer(404, std::string("Redirect chain too long at callsign '") +
                                     trail.ended_at + "'");
    json redirects = json::array();
    for (int r = 0; r < trail.redirects; ++r)
        redirects.push_back(json{{"from", trail.from[r]}, {"to", trail.to[r]}});
    return listing(page, json{{"redirects", redirects}});
}

answer answer_listing(const search_request& request, json_page& page, request_place& place,
                      const std::string& miss)
{
    record_sink sink = page_sink(page);
    int result = run_search(request, place.cursor, sink);
    if (result == search_no_record || result == search_redirect)
        return error_answer(404, miss);
    return listing(page);
}

answer answer_health(const served_database& database)
{
    const char* names[database_types] = {"callsign", "name", "location", "zip"};
    json records = json::object();
    for (int t = 0; t < database_types; ++t)
        records[names[t]] = database.records[t];
    json body{{"status", "ok"}, {"database", database.folder}, {"records", records}};
    if (!database.zip_streams.empty())
        body["zip_points"] = database.points.count;
    return json_answer(200, body);
}

// The public shape answers whole callsigns only; anything else is a
// callsign it does not know.
answer answer_public(const std::string& call, request_place& place)
{
    const char* digit = std::strpbrk(call.c_str(), "0123456789");
    if (call.size() < 3 || digit == nullptr || digit == call.c_str())
        return json_answer(200, public_invalid());
    struct first_record {
        std::string line;
    } kept;
    record_sink sink;
    sink.context = &kept;
    sink.deliver = [](record_sink& s, char* line, int) {
        static_cast<first_record*>(s.context)->line = line;
        return 1;
    };
    call_trail trail;
    search_call(call.c_str(), place.cursor, sink, trail);
    if (kept.line.empty())
        return json_answer(200, public_invalid());
    return json_answer(200, public_record(kept.line.c_str(), place.day, place.where));
}

// A grid square's listing: the zip points are read in zip-code order, and
// for each one that lies in the square the records of its zip code follow,
// as a zip code search lists them, into one page.
struct grid_walk {
    const grid_square* square = nullptr;
    json_page* page = nullptr;
    request_place* place = nullptr;
    bool found = false;
};

int walk_zip_point(void* context, const zip_point& point)
{
    auto& walk = *static_cast<grid_walk*>(context);
    if (!square_holds(*walk.square, point.latitude, point.longitude))
        return 0;
    zip_query zip;
    set_zip_query(zip, point.zip, zip_code_length);
    record_sink sink = page_sink(*walk.page);
    if (run_search(zip.request, walk.place->cursor, sink) != search_no_record)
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
    if (!walk.found)
        return error_answer(404, miss);
    return listing(page, json{{"gridsquare", square.locator}});
}

std::vector<std::string_view> segments_of(std::string_view path)
{
    std::vector<std::string_view> segments;
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
        std::size_t end = path.find('/');
        segments.push_back(path.substr(0, end));
        path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    }
    return segments;
}

}  // namespace

answer error_answer(int status, const std::string& message)
{
    return json_answer(status, json{{"error", message}});
}

int decode_text(std::string_view text, std::string& out, int plus_is_blank)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return 0;
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0)
                return 0;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plus_is_blank) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return is_text(out);
}

answer answer_target(std::string_view target, request_place& place)
{
    std::size_t mark = target.find('?');
    std::string_view path = target.substr(0, mark);
    std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    if (path.empty() || path.front() != '/')
        return error_answer(400, "the target is not a path");

    std::vector<std::string> segments;
    for (std::string_view raw : segments_of(path)) {
        std::string decoded;
        if (!decode_text(raw, decoded, 0))
            return error_answer(400, "the path is not well-formed percent-encoded text");
        segments.push_back(std::move(decoded));
    }

    json_page page;
    page.day = &place.day;
    page.where = place.where;
    std::vector<parameter> found;
    std::string error;
    auto parameters = [&](const std::vector<std::string>& allowed) {
        return read_parameters(query, allowed, found, page, error);
    };

    if (segments.size() == 2 && segments[1] == "json" && segments[0] != "v1")
        return answer_public(segments[0], place);
    if (segments.empty() || segments[0] != "v1")
        return error_answer(404, "no such path");

    if (segments.size() == 2 && segments[1] == "health")
        return answer_health(*place.database);
    if (segments.size() == 3 && segments[1] == "call") {
        if (int status = parameters({}))
            return error_answer(status, error);
        return answer_call(segments[2], page, place);
    }
    if (segments.size() == 3 && segments[1] == "zip") {
        if (int status = parameters({}))
            return error_answer(status, error);
        zip_query zip;
        set_zip_query(zip, segments[2].c_str(), segments[2].size());
        return answer_listing(zip.request, page, place,
                              std::string("No records containing zipcode '") + zip.zip_text + "'");
    }
    if (segments.size() == 3 && segments[1] == "grid") {
        if (int status = parameters({}))
            return error_answer(status, error);
        return answer_grid(segments[2], page, place);
    }
    if (segments.size() == 2 && segments[1] == "name") {
        if (int status = parameters({"last", "first"}))
            return error_answer(status, error);
        const parameter* last = find_parameter(found, "last");
        const parameter* first = find_parameter(found, "first");
        if (!last || last->value.empty())
            return error_answer(400, "parameter 'last' is missing");
        name_query name;
        set_name_query(name, last->value.c_str(), first ? first->value.c_str() : "");
        return answer_listing(name.request, page, place,
                              std::string("No record contains the name '") + name.last + " " +
                                  name.first + "'");
    }
    if (segments.size() == 2 && segments[1] == "location") {
        if (int status = parameters({"state", "city"}))
            return error_answer(status, error);
        const parameter* state = find_parameter(found, "state");
        const parameter* city = find_parameter(found, "city");
        if (!state || state->value.size() != 2)
            return error_answer(400, "parameter 'state' must be two letters");
        state_query location;
        const char* city_text = city && !city->value.empty() ? city->value.c_str() : "*";
        set_state_query(location, state->value.c_str(), city_text);
        return answer_listing(location.request, page, place,
                              std::string("No record contains '") + location.state_text + " " +
                                  location.city_text + "'");
    }
    return error_answer(404, "no such path");
}
