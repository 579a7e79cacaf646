// The callbook as kavlog asks it: a whole callsign looked up (its
// redirects followed), a zip code's point, and whether the database holds
// any record of a country. A plain record of function references, so that
// the fill and check logic runs on the database or on a test's fake.
#pragma once

#include <string>
#include <string_view>

#include "queries/callbook.h"
#include "zip_points.h"

struct callbook_entry {
    bool found = false;
    std::string line;          // the record's line as stored, without its line feed
    std::string replaced_by;   // the last new callsign, when redirects were followed
};

// Each question's answer: found, not found, or failed with the fault told
// in the book's fault.
struct callbook {
    // The record of a callsign, in entry (entry.found when found).
    lookup_result (*look_up)(callbook& book, const std::string& call,
                             callbook_entry& entry) = nullptr;
    // A zip code's point; not found when it has none (or there is no
    // zip-point file).
    lookup_result (*find_point)(callbook& book, std::string_view zip, zip_point& point) = nullptr;
    // Whether the database holds a record of the country (291 the United
    // States, 1 Canada).
    lookup_result (*holds_country)(callbook& book, int country) = nullptr;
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
