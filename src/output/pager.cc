// Pager (stand-in until written).
#include "output/pager.h"
int page_results(const search_request&) { return 0; }
