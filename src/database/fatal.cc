// Fatal error reporting (stand-in until written).
#include "database/fatal.h"
#include <cstdlib>
#include "platform/platform.h"
void checked_read(int, char*, std::uint32_t, const char*, const char*) {}
void io_error(const char*, const char*) { end_process(1); }
char* alloc_memory(std::size_t size, const char*) { return static_cast<char*>(std::calloc(size + 1, 1)); }
char* save_string(const char* text, const char* label) { (void)text; return alloc_memory(1, label); }
