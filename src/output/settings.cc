// Output routing (stand-in until written).
#include "output/settings.h"
output_state output;
int route_output(const char*) { return 0; }
