// Start-up (stand-in until written).
#include "shell/startup.h"
shell_state shell;
void print_banner() {}
int kav_main(int, char**) { return 0; }
