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
