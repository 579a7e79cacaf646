// Router: the target decoded, the first route whose pattern fits its path
// chosen, and the request's parameters checked against the route in one
// way for every route, so that a handler sees only what it allows.
#include "router.h"

#include <cstring>

#include "text.h"
#include "text_fold.h"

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
    // kavd's own paths refuse a query that is not text as a whole; a
    // service's shape, only where a parameter it knows is not.
    if (!r.ignores_unknown && !decoded.query_error.empty()) {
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
        // A browser's cache-buster (?_=1700000000), which no route reads.
        if (p.name == "_")
            continue;
        bool page_parameter = r.paged && (p.name == "limit" || p.name == "offset");
        if (!page_parameter && !parameter_of(r, p.name)) {
            if (r.ignores_unknown)
                continue;
            error = "unknown parameter '" + p.name + "'";
            return 400;
        }
        if (p.malformed) {
            error = p.malformed;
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

// Whether the Content-Type names a form, parameters such as a charset aside.
bool is_form_type(std::string_view type)
{
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t'))
        type.remove_prefix(1);
    return same_any_case(type, "application/x-www-form-urlencoded");
}

// A POST's form, read as parameters after those of the target's query; 0,
// or the refusal's status and message.
int add_form(const request_form& form, decoded_target& decoded, std::string& error)
{
    if (form.body.empty())
        return 0;
    if (!is_form_type(form.content_type)) {
        error = "a form is sent as application/x-www-form-urlencoded";
        return 415;
    }
    constexpr const char* form_not_text = "the form is not well-formed percent-encoded text";
    decoded_target fields;
    std::string path_error;
    decode_target("/?" + std::string(form.body), fields, path_error);
    if (!fields.query_error.empty() && decoded.query_error.empty())
        decoded.query_error = form_not_text;
    for (request_parameter& p : fields.parameters) {
        if (p.malformed)
            p.malformed = form_not_text;
        decoded.parameters.push_back(std::move(p));
    }
    return 0;
}

bool is_secret(const std::string& name, const route* table, std::size_t routes)
{
    for (std::size_t i = 0; i < routes; ++i)
        for (const route_parameter& p : table[i].parameters)
            if (p.name && p.secret && name == p.name)
                return true;
    return false;
}

}  // namespace

namespace {

// Every text of value that is not UTF-8 as the Latin-1 letters its bytes
// are: a record kept with 8-bit bytes reads as its letters, not as U+FFFD.
void as_latin1_letters(json& value)
{
    if (value.is_string()) {
        std::string& text = value.get_ref<std::string&>();
        text = as_utf8(text);
    } else if (value.is_structured()) {
        for (json& item : value)
            as_latin1_letters(item);
    }
}

}  // namespace

answer json_answer(int status, const json& value)
{
    answer reply;
    reply.status = status;
    // Nearly every answer is UTF-8 throughout and is written at once; the
    // writer's refusal of other bytes is the one test of them.
    try {
        reply.body = value.dump(-1, ' ', false, json::error_handler_t::strict) + "\n";
    } catch (const json::type_error&) {
        json letters = value;
        as_latin1_letters(letters);
        reply.body = letters.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    }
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
    place.cursor = callbook_cursor(generation.files, line,
                                   &generation.streams[static_cast<std::size_t>(worker) *
                                                       database_types],
                                   generation.blocks);
    place.cursor.loaded_stamps = generation.data_stamps;
    place.cursor.files_changed = &generation.changed;
    place.day = day;
    if (!generation.zip_streams.empty()) {
        place.where.points = &generation.points;
        place.where.stream = generation.zip_streams[static_cast<std::size_t>(worker)];
    }
    return place;
}

answer route_target(std::string_view target, const route* table, std::size_t routes,
                    request_place& place, const request_fields& fields, const request_form* form)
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
        if (form && !r.takes_form) {
            answer refused = error_answer(405, "only GET and HEAD are served here");
            refused.headers.emplace_back("Allow", "GET, HEAD");
            return refused;
        }
        int status = form ? add_form(*form, decoded, error) : 0;
        if (status == 0)
            status = check_input(r, decoded, input, error);
        if (status)
            return r.refuse ? r.refuse(status, error) : error_answer(status, error);
        return r.handle(input, place);
    }
    return error_answer(404, "no such path");
}

answer refusal_for(std::string_view target, const route* table, std::size_t routes, int status,
                   const std::string& message)
{
    decoded_target decoded;
    std::string error;
    std::vector<request_parameter> values;
    if (decode_target(target, decoded, error) == 0)
        for (std::size_t i = 0; i < routes; ++i)
            if (fits(table[i].pattern, decoded.segments, values))
                return table[i].refuse ? table[i].refuse(status, message)
                                       : error_answer(status, message);
    return error_answer(status, message);
}

std::string loggable_target(std::string_view target, const route* table, std::size_t routes)
{
    std::size_t mark = target.find('?');
    if (mark == std::string_view::npos)
        return std::string(target);
    std::string logged(target.substr(0, mark + 1));
    std::string_view query = target.substr(mark + 1);
    // Invariant: query begins at the next parameter; logged holds those
    // before it, each followed by its ampersand.
    for (;;) {
        std::size_t end = query.find('&');
        std::string_view piece = query.substr(0, end);
        std::size_t equals = piece.find('=');
        std::string name;
        // A name that does not decode is no parameter a route knows.
        decode_text(piece.substr(0, equals), name, 1);
        if (equals != std::string_view::npos && is_secret(name, table, routes))
            logged.append(piece.substr(0, equals)).append("=*");
        else
            logged.append(piece);
        if (end == std::string_view::npos)
            break;
        logged += '&';
        query = query.substr(end + 1);
    }
    return logged;
}
