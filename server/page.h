// The search page: the one answer of kavd that is not JSON, a page for a
// browser on the club's network that searches through the /v1 paths.
#pragma once

#include <string>

#include "router.h"

// The Content-Security-Policy of the page: its own style and script, its
// requests to kavd itself, and nothing from anywhere else.
std::string page_policy();

// GET / (with the search in its query, /?q=W1AW): the page as it is.
answer page_answer();
