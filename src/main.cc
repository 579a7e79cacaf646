// kav: callbook lookup program.
#include "shell/startup.h"

int main(int argc, char** argv) { return kav_main(argc, argv); }
