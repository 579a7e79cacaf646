// Fuzz target: kavd's router on any target and form body, with kavd's own
// route table, each handler replaced by one that checks what the router
// let through: every value text (or, for a value, Latin-1 text), every
// {name} of the path and every required parameter given and not empty, no
// query parameter twice, none that a strict route does not know, limit and
// offset within their bounds. The router itself answers only 200 from the
// handler or a refusal of its own (400, 404, 405, 415); a refusal and the
// log's form of the target are made for any target.
//
// The input is the target, then, after a line feed, the body of a POST
// (the first byte of the body choosing its content type).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "request.h"

namespace {

bool known_here(const route& r, const std::string& name)
{
    if (r.paged && (name == "limit" || name == "offset"))
        return true;
    for (const route_parameter& p : r.parameters)
        if (p.name && name == p.name)
            return true;
    return false;
}

answer check_input(const route_input& input, request_place&)
{
    const route& r = *input.matched;
    std::size_t path_values = 0;
    for (std::string_view rest = r.pattern; !rest.empty(); rest.remove_prefix(1))
        path_values += rest.front() == '{';
    if (input.values.size() < path_values)
        __builtin_trap();
    for (std::size_t i = 0; i < input.values.size(); ++i) {
        const request_parameter& v = input.values[i];
        if (v.malformed || !is_text(v.name) || !(is_text(v.value) || is_latin1_text(v.value)))
            __builtin_trap();
        if (i < path_values) {
            if (v.value.empty())
                __builtin_trap();
            continue;
        }
        if (v.name == "_" || (!r.ignores_unknown && !known_here(r, v.name)))
            __builtin_trap();
        for (std::size_t j = path_values; j < i; ++j)
            if (input.values[j].name == v.name)
                __builtin_trap();
    }
    for (const route_parameter& p : r.parameters) {
        if (!p.name || !p.required)
            continue;
        const std::string* given = value_of(input, p.name);
        if (!given || given->empty())
            __builtin_trap();
    }
    if (input.limit < 1 || input.limit > largest_limit || input.offset < 0 ||
        input.offset > largest_offset)
        __builtin_trap();
    answer reply;
    reply.body = "checked\n";
    return reply;
}

// kavd's table, every handler the one above.
const std::vector<route>& checked_routes()
{
    static const std::vector<route> table = [] {
        std::vector<route> routes(kavd_routes, kavd_routes + kavd_route_count);
        for (route& r : routes)
            r.handle = check_input;
        return routes;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t line_end = input.find('\n');
    std::string_view target = input.substr(0, line_end);
    const std::vector<route>& routes = checked_routes();

    request_place place;
    request_form form;
    const request_form* posted = nullptr;
    if (line_end != std::string_view::npos) {
        std::string_view body = input.substr(line_end + 1);
        form.content_type = !body.empty() && (body.front() & 1) ? "text/plain"
                                                                : "application/x-www-form-urlencoded";
        if (!body.empty())
            body.remove_prefix(1);
        form.body = body;
        posted = &form;
    }
    answer reply = route_target(target, routes.data(), routes.size(), place, {}, posted);
    if (reply.status == 200) {
        if (reply.body != "checked\n")
            __builtin_trap();
    } else if (reply.status != 400 && reply.status != 404 && reply.status != 405 &&
               reply.status != 415) {
        __builtin_trap();
    }
    if (reply.body.empty() || reply.body.back() != '\n')
        __builtin_trap();

    answer refused = refusal_for(target, routes.data(), routes.size(), 503, "busy");
    if (refused.status != 503 || refused.body.empty())
        __builtin_trap();

    // The log never holds a password: every value of a parameter that
    // decodes to p is written as "*".
    std::string logged = loggable_target(target, routes.data(), routes.size());
    std::size_t mark = logged.find('?');
    if (mark != std::string::npos) {
        std::string_view query = std::string_view(logged).substr(mark + 1);
        while (true) {
            std::size_t end = query.find('&');
            std::string_view piece = query.substr(0, end);
            std::size_t equals = piece.find('=');
            std::string name;
            if (equals != std::string_view::npos && decode_text(piece.substr(0, equals), name, 1) &&
                name == "p" && piece.substr(equals + 1) != "*")
                __builtin_trap();
            if (end == std::string_view::npos)
                break;
            query.remove_prefix(end + 1);
        }
    }
    return 0;
}
