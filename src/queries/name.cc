// Name search (stand-in until written).
#include "queries/name.h"
int find_name(const char*, const char*, int*) { return 0; }
int compare_name(const search_request&, const char*) { return 0; }
int match_name(const search_request&, const char*) { return 0; }
