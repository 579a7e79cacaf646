// Index search (stand-in until written).
#include "database/index_search.h"
int get_first(const search_request&) { return 1; }
int get_next(const search_request&) { return -1; }
int read_line(std::FILE*) { return -1; }
