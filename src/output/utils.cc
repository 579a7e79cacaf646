// Dates (stand-in until written).
#include "output/utils.h"
today_cache dates;
char* format_date(const char*, char* out) { out[0] = 0; return out; }
char* format_age(const char*, char* out) { out[0] = 0; return out; }
