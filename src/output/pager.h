// Result pager: walks the rest of a matching run and pauses after every
// page with the ENTER/Q/N/C prompt.
#pragma once

#include "database/index_search.h"

constexpr int answer_size = 80;

// 0 when the run ended, -1 when the user answered Q.
int page_results(const search_request& request);
