// Result pager: kav's record sink. It has every record of a listing
// formatted and, while the screen is on, pauses after every page with the
// ENTER/Q/N/C prompt.
#pragma once

#include "database/index_search.h"

constexpr int answer_size = 80;

struct pager_state {
    int shown = 0;        // records since the last pause
    int non_stop = 0;
    int count_only = 0;
};

// A sink that pages through pager.
record_sink pager_sink(pager_state& pager);

// kav's searches, on the cursor of its one search at a time (the global
// database's line buffer and streams). A fault of the database ends the
// run with kav's message (output/fault_report.h): these are kav's front
// end, and none of them answers search_fault.

// A whole search listed through the pager: get_first, then page_results
// when it found a record. run_search's results.
int list_records(const search_request& request);

// The first record of the run, formatted and written at once: find_first's
// answers (0 found; 1 no such record; -1 the end of the file, or a
// whole-callsign lookup's redirect record, left in the line buffer).
int get_first(const search_request& request);

// The matcher's answer on the next line of get_first's file, read into the
// line buffer; -1 at its end.
int get_next(const search_request& request);

// Walks the rest of a run whose first record get_first has emitted, line by
// line through get_next, formatting every record and pausing after every
// page: 0 when the run ended, -1 when the user answered Q.
int page_results(const search_request& request);
