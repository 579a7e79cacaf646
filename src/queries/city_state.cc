// City and state search (stand-in until written).
#include "queries/city_state.h"
int find_state(const char*, const char*, int*) { return 0; }
int compare_state(const search_request&, const char*) { return 0; }
int match_state(const search_request&, const char*) { return 0; }
