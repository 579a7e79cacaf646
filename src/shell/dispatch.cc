// Dispatch (stand-in until written).
#include "shell/dispatch.h"
int split_line(char*, word_list&, int) { return 0; }
int dispatch_words(word_list&, int, int*, const char*, int) { return 0; }
void upper_case(char*) {}
