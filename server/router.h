// Router: a table of routes, each a path pattern, the query parameters it
// allows and the handler that answers it. Every request is checked the same
// way before its handler runs: the path decoded, the route found, every
// parameter known (or, on a service's shape, passed over) and given once, limit and offset read where a route is
// paged, every required parameter present and not empty. Knows nothing of
// sockets or searches, so the tests call it directly.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/index_search.h"
#include "database/record_dates.h"
#include "record_json.h"
#include "request.h"
#include "served_database.h"

constexpr int default_limit = 100;
constexpr int largest_limit = 1000;
// The most records a request may skip: enough for any run of a national
// database, small enough that the sum with limit cannot overflow.
constexpr long largest_offset = 1000000000;

struct answer {
    int status = 200;
    std::string body;                           // ending with a line feed
    // A text that lasts as long as kavd (a literal).
    std::string_view content_type = "application/json";
    // Further header fields of the answer, as (name, value).
    std::vector<std::pair<std::string, std::string>> headers;
    // The freshness, told after those: Last-Modified, the database's write
    // time, when not 0; and Access-Control-Allow-Origin: *.
    std::time_t last_modified = 0;
    bool open_origin = false;
    // Whether the answer follows from the database alone, so that a
    // conditional GET may be answered 304 by the database's write time;
    // not so for a session's.
    bool from_database = true;
};

// An answer of JSON; a text of the database that is not UTF-8 (a record
// kept with 8-bit bytes) is written as the Latin-1 letters its bytes are.
answer json_answer(int status, const json& value);

// An error answer: {"error": message}.
answer error_answer(int status, const std::string& message);

// The header fields of the request, for a handler that answers by them
// (If-Modified-Since, Origin): the value of a field, matched in any case,
// or an empty text when the request has none.
struct request_fields {
    std::string_view (*find)(const void* context, std::string_view name) = nullptr;
    const void* context = nullptr;
};

constexpr int largest_route_parameters = 8;

struct route_parameter {
    const char* name = nullptr;
    int required = 0;       // 1: must be given, and not empty
    int secret = 0;         // 1: a password, never written in the log
};

struct route;

// What a handler is handed: its route's path parameters and query
// parameters, all checked, and the page a paged route asks for.
struct route_input {
    const route* matched = nullptr;
    std::vector<request_parameter> values;   // the pattern's {names}, then the query's
    long limit = default_limit;
    long offset = 0;
    request_fields fields;
};

// The value given for name (a {name} of the path, or a query parameter);
// null when the request gave none.
const std::string* value_of(const route_input& input, const char* name);

// What one request searches with: the served generation, and the line
// buffer and streams of the worker that serves it.
struct request_place {
    served_database* database = nullptr;
    search_cursor cursor;
    today_cache day;
    zip_source where;     // the zip points and this worker's stream on them
    // A buffer of the connection's, lent for a listing's body to be written
    // into, so that a small answer needs no memory of its own; empty when
    // there is none.
    std::string body_room;
};

// The place of a request that worker (from 0) serves from database, with
// the worker's line buffer (line_size bytes) and today's date.
request_place serving_place(served_database& generation, int worker, char* line,
                            const today_cache& day);

// A row of the table. A pattern is a path whose segments are literal text,
// or {name} for one segment of any text, which is required: "/v1/zip/" is
// refused for want of its zip code, not searched for an empty one.
struct route {
    const char* pattern = nullptr;
    route_parameter parameters[largest_route_parameters] = {};   // of the query
    int paged = 0;           // also takes limit and offset
    answer (*handle)(const route_input& input, request_place& place) = nullptr;
    // How this route's refusals are written; null: error_answer.
    answer (*refuse)(int status, const std::string& message) = nullptr;
    // 1: also answers a POST of a form (application/x-www-form-urlencoded),
    // whose fields count as query parameters.
    int takes_form = 0;
    // 1: a public service's shape, which passes over the parameters it does
    // not know, as the service does (a logger's own, a cache-buster);
    // those it knows are still checked. 0: every parameter must be known,
    // but for the cache-buster "_", which every route passes over.
    int ignores_unknown = 0;
};

// The body of a POST request and its Content-Type.
struct request_form {
    std::string_view body;
    std::string_view content_type;
};

// The answer of the first route of table whose pattern the target's path
// fits, after the checks above; 404 "no such path" when none does. form is
// null for a GET or HEAD; a POST to a route that takes no form answers 405.
answer route_target(std::string_view target, const route* table, std::size_t routes,
                    request_place& place, const request_fields& fields = {},
                    const request_form* form = nullptr);

// A refusal of a request for target that is not about its parameters (kavd
// too busy, say), written as the route that the target's path fits writes
// its refusals; error_answer's form where none fits.
answer refusal_for(std::string_view target, const route* table, std::size_t routes, int status,
                   const std::string& message);

// The target as the log writes it: the value of every parameter that some
// route of table holds secret is written as "*".
std::string loggable_target(std::string_view target, const route* table, std::size_t routes);
