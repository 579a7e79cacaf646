// Menu (stand-in until written).
#include "output/menu.h"
int setup_menu(const char*, const char*, int*, int) { return 0; }
void show_settings() {}
