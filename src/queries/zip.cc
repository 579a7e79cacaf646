// Zip search (stand-in until written).
#include "queries/zip.h"
int find_zip(const char*, int*) { return 0; }
int compare_zip(const search_request&, const char*) { return 0; }
int match_zip(const search_request&, const char*) { return 0; }
