// Request decoding: a GET request's target taken apart into its path
// segments and its query parameters, each percent-decoded and checked to
// be text. Knows nothing of routes or searches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct request_parameter {
    std::string name;
    std::string value;
    // Why the parameter is not text (a literal), or null when it is; its
    // value is then empty, and so is its name when the name is not text.
    const char* malformed = nullptr;
};

// One target as decoded. A path error (not a path, or a segment that is not
// text) is told at once; a query error is kept apart in query_error, for a
// target whose path names nothing is answered "no such path" whatever its
// query holds. A parameter that is not text stays in parameters, marked,
// for a route that ignores the parameters it does not know to pass over.
struct decoded_target {
    std::vector<std::string> segments;             // "/v1/zip/" is v1, zip and ""
    std::vector<request_parameter> parameters;     // in the order given
    std::string query_error;                       // empty: the query is text
};

constexpr const char* query_not_text = "the query is not well-formed percent-encoded text";

// 0, or 400 with the reason in error.
int decode_target(std::string_view target, decoded_target& decoded, std::string& error);

// Decodes the %XX escapes of text into out (and a "+" into a blank, in a
// query); 0 when an escape is malformed or the result is not text, that is
// well-formed UTF-8 without control characters, or, with latin1_taken (a
// parameter's value), Latin-1 without them (MU%D1OZ, from a form sent in
// ISO-8859-1).
int decode_text(std::string_view text, std::string& out, int plus_is_blank, int latin1_taken = 0);

// Well-formed UTF-8 without control characters.
int is_text(std::string_view text);

// Latin-1 without control characters (C0, DEL and C1).
int is_latin1_text(std::string_view text);
