// Callsign lookup (stand-in until written).
#include "queries/callsign.h"
int find_call(const char*) { return 0; }
int set_call(search_request&, char*) { return 0; }
int compare_call(const search_request&, const char*) { return 0; }
int match_call(const search_request&, const char*) { return 0; }
