// Help (stand-in until written).
#include "shell/help.h"
void show_help(const char*) {}
