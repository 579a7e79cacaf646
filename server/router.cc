// Router: the target decoded, the first route whose pattern fits its path
// chosen, and the request's parameters checked against the route in one
// way for every route, so that a handler sees only what it allows.
#include "router.h"

#include <cstring>

namespace {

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

// Whether the segments fit pattern; the {names} and their segments go to
// values.
int fits(const char* pattern, const std::vector<std::string>& segments,
         std::vector<request_parameter>& values)
{
    values.clear();
    std::string_view rest(pattern);
    std::size_t s = 0;
    // Invariant: rest begins at the slash before the pattern's next
    // segment, and segments before s have fitted.
    while (!rest.empty()) {
        rest.remove_prefix(1);
        std::size_t end = rest.find('/');
        std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (s == segments.size())
            return 0;
        if (piece.size() >= 2 && piece.front() == '{' && piece.back() == '}')
            values.push_back({std::string(piece.substr(1, piece.size() - 2)), segments[s]});
        else if (piece != segments[s])
            return 0;
        ++s;
    }
    return s == segments.size();
}

const route_parameter* parameter_of(const route& r, const std::string& name)
{
    for (const route_parameter& p : r.parameters)
        if (p.name && name == p.name)
            return &p;
    return nullptr;
}

// The checks every route makes; 0, or the refusal's status and message.
int check_input(const route& r, const decoded_target& decoded, route_input& input,
                std::string& error)
{
    if (!decoded.query_error.empty()) {
        error = decoded.query_error;
        return 400;
    }
    // The path's {names} are all required.
    for (const request_parameter& value : input.values) {
        if (value.value.empty()) {
            error = "parameter '" + value.name + "' is missing";
            return 400;
        }
    }
    std::size_t path_values = input.values.size();
    for (const request_parameter& p : decoded.parameters) {
        bool page_parameter = r.paged && (p.name == "limit" || p.name == "offset");
        if (!page_parameter && !parameter_of(r, p.name)) {
            error = "unknown parameter '" + p.name + "'";
            return 400;
        }
        for (std::size_t i = path_values; i < input.values.size(); ++i) {
            if (input.values[i].name == p.name) {
                error = "parameter '" + p.name + "' is given twice";
                return 400;
            }
        }
        if (p.name == "limit" && page_parameter &&
            (!read_count(p.value, largest_limit, &input.limit) || input.limit < 1)) {
            error = "limit must be a whole number from 1 to 1000";
            return 400;
        }
        if (p.name == "offset" && page_parameter &&
            !read_count(p.value, largest_offset, &input.offset)) {
            error = "offset must be a whole number from 0 to 1000000000";
            return 400;
        }
        input.values.push_back(p);
    }
    for (const route_parameter& p : r.parameters) {
        if (!p.name || !p.required)
            continue;
        const std::string* given = value_of(input, p.name);
        if (!given || given->empty()) {
            error = std::string("parameter '") + p.name + "' is missing";
            return 400;
        }
    }
    return 0;
}

}  // namespace

answer json_answer(int status, const json& value)
{
    answer reply;
    reply.status = status;
    reply.body = value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    return reply;
}

answer error_answer(int status, const std::string& message)
{
    return json_answer(status, json{{"error", message}});
}

const std::string* value_of(const route_input& input, const char* name)
{
    for (const request_parameter& value : input.values)
        if (value.name == name)
            return &value.value;
    return nullptr;
}

request_place serving_place(served_database& generation, int worker, char* line,
                            const today_cache& day)
{
    request_place place;
    place.database = &generation;
    place.cursor.source = &generation.files;
    place.cursor.line = line;
    for (int t = 0; t < database_types; ++t)
        place.cursor.streams[t] =
            generation.streams[static_cast<std::size_t>(worker * database_types + t)];
    place.day = day;
    if (!generation.zip_streams.empty()) {
        place.where.points = &generation.points;
        place.where.stream = generation.zip_streams[static_cast<std::size_t>(worker)];
    }
    return place;
}

answer route_target(std::string_view target, const route* table, std::size_t routes,
                    request_place& place, const request_fields& fields)
{
    decoded_target decoded;
    std::string error;
    if (int status = decode_target(target, decoded, error))
        return error_answer(status, error);
    route_input input;
    input.fields = fields;
    for (std::size_t i = 0; i < routes; ++i) {
        const route& r = table[i];
        if (!fits(r.pattern, decoded.segments, input.values))
            continue;
        input.matched = &r;
        if (int status = check_input(r, decoded, input, error))
            return r.refuse ? r.refuse(status, error) : error_answer(status, error);
        return r.handle(input, place);
    }
    return error_answer(404, "no such path");
}
