// HTTP texts: the form of the Date header, the head of an answer as kavd
// writes it, and what a client sent made safe to stand in kavd's log. Pure
// functions; the server and the tests share them.
#pragma once

#include <cstddef>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// The IMF-fixdate form of RFC 9110 ("Sun, 06 Nov 1994 08:49:37 GMT"),
// 29 characters, for a clock reading in seconds since 1970.
constexpr int http_date_length = 29;
void http_date(std::time_t seconds, char out[http_date_length + 1]);

// What the head of an answer says: its status, the type and length of its
// body, its further fields (name, value) in order, each name given once,
// whether the connection stays open after it, and the Date.
struct answer_head {
    int status = 200;
    std::string_view content_type;
    std::span<const std::pair<std::string, std::string>> fields;
    const char* last_modified = nullptr;   // an HTTP date, or none
    bool open_origin = false;              // Access-Control-Allow-Origin: *
    std::size_t length = 0;
    bool keep = true;
    const char* date = "";
};

// The head appended to out: the HTTP/1.1 status line with the status's
// usual reason phrase, then Server, Date, Content-Type, the further
// fields, Last-Modified and Access-Control-Allow-Origin where they are
// given, "Connection: close" when the connection ends and Content-Length,
// and the blank line. A 304 has neither type nor length. HEAD's answer
// is this head alone, with the length of the body it leaves out.
void append_answer_head(std::string& out, const answer_head& head);

// text appended to out as it may stand between the quotes of a log line:
// a quote and a backslash escaped with a backslash, every control character,
// DEL and every byte past ASCII as \xHH, so that no client can end the
// quoted text, begin a line of its own or hand a terminal an escape.
void append_for_log(std::string& out, std::string_view text);
