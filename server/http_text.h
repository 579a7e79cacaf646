// HTTP texts: the form of the Date header, and what a client sent made safe
// to stand in kavd's log. Pure functions; the server and the tests share them.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// The IMF-fixdate form of RFC 9110 ("Sun, 06 Nov 1994 08:49:37 GMT"),
// 29 characters, for a clock reading in seconds since 1970.
constexpr int http_date_length = 29;
void http_date(std::time_t seconds, char out[http_date_length + 1]);

// text appended to out as it may stand between the quotes of a log line:
// a quote and a backslash escaped with a backslash, every control character,
// DEL and every byte past ASCII as \xHH, so that no client can end the
// quoted text, begin a line of its own or hand a terminal an escape.
void append_for_log(std::string& out, std::string_view text);
