// Callbook record layout (stand-in until written).
#include "database/record.h"
int is_redirect(const char*) { return 0; }
void split_fields(char*, char*[], int) {}
char* get_field(const char*, char* destination, int) { destination[0] = 0; return destination; }
