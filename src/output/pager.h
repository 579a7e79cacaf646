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

// A whole search listed through the pager on the shared cursor, as
// run_search answers: how kav's searches list.
int list_records(const search_request& request);

// list_records in its two steps, which the tests drive one at a time.
// get_first is find_first on the shared cursor, its first record formatted
// and written at once; page_results walks the rest of a run whose first
// record get_first has emitted: 0 when the run ended, -1 when the user
// answered Q.
int get_first(const search_request& request);
int page_results(const search_request& request);
