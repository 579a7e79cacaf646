// Database location (stand-in until written).
#include "database/files.h"
database_state database;
void locate_database(const char*, char, char, const char*) {}
void load_index(database_file&) {}
void open_data_file(database_file&) {}
int parse_header_number(const char*, long*) { return 0; }
