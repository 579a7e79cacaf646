// Record formats (stand-in until written).
#include "output/formats.h"
void format_record(int) {}
