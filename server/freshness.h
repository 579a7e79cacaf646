// Freshness: how old the served data is, told the HTTP way. Every answer
// carries Last-Modified, the newest write time of the database's files; a
// GET whose If-Modified-Since is no older answers 304 without a body, so a
// client that polls fetches only what changed; GET answers also carry
// Access-Control-Allow-Origin: *, for a browser application on the network.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "router.h"

// Reads an HTTP date in any of its three forms (Sun, 06 Nov 1994 08:49:37
// GMT as http_text writes them, the old
// Sunday, 06-Nov-94 08:49:37 GMT and Sun Nov  6 08:49:37 1994): 1 with
// *when set, or 0 when the text is none of them.
int read_http_date(std::string_view text, std::time_t* when);

// ISO 8601 in UTC: 2026-12-25T14:03:11Z.
std::string iso_time(std::time_t when);

// Gives reply its freshness: Last-Modified from written (when known), and
// for a GET (or HEAD) the open origin and, for a 200 answer that follows
// from the database alone and is not newer than if_modified_since, 304 in
// its place.
void add_freshness(answer& reply, std::time_t written, std::string_view if_modified_since,
                   bool get);
