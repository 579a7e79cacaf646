// The callbook as kavlog asks it: a whole callsign looked up (its
// redirects followed), a zip code's point, and whether the database holds
// any record of a country. A plain record of function references, so that
// the fill and check logic runs on the database or on a test's fake.
#pragma once

#include <string>
#include <string_view>

#include "zip_points.h"

struct callbook_entry {
    bool found = false;
    std::string line;          // the record's line as stored, without its line feed
    std::string replaced_by;   // the last new callsign, when redirects were followed
};

struct callbook {
    // 0 looked up (found or not); -1 a fault, told in fault.
    int (*look_up)(callbook& book, const std::string& call, callbook_entry& entry) = nullptr;
    // 0 and the point; 1 when the zip code has none (or there is no zip-point
    // file); -1 a fault.
    int (*find_point)(callbook& book, std::string_view zip, zip_point& point) = nullptr;
    // 1 when the database holds a record of the country (291 the United
    // States, 1 Canada), 0 when not; -1 a fault.
    int (*holds_country)(callbook& book, int country) = nullptr;
    void* context = nullptr;
    std::string fault;
};

// The database of kav: the callbook found as kav finds it (folder: a host
// folder, else KAVPATH and the drives), with its zip points when they lie
// beside it. Its state lives in the context until close_callbook.
// 0, or the status with which kav would end (2 not found, 1 a file that
// cannot be read), after the loader's message on standard error.
int open_callbook(const std::string& folder, callbook& book);
void close_callbook(callbook& book);
