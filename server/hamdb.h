// The free US and Canadian callbook's shape: one licence as XML or JSON,
// every member a string, in that service's order, and its answer for a
// callsign it does not know.
#pragma once

#include "router.h"

// The answer for line (a normal record), or for a miss when line is null.
// asked, when not empty, is the callsign asked for, answered in call in
// place of the newer one whose record line is.
answer hamdb_xml(const char* line, const today_cache& day, const zip_source& where,
                 const std::string& asked = {});
answer hamdb_json(const char* line, const today_cache& day, const zip_source& where,
                  const std::string& asked = {});
