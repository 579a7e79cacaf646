// kavlog: fills in and checks ADIF logs from the callbook.
#include "kavlog.h"

int main(int argc, char** argv) { return kavlog_main(argc, argv); }
