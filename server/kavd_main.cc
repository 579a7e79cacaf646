// kavd: callbook lookup service.
#include "kavd.h"

int main(int argc, char** argv) { return kavd_main(argc, argv); }
