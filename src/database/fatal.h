// Fatal error reporting of the database layer: every failed file operation
// and every failed allocation writes one fixed message to standard error and
// ends the process with status 1. None of these return after a failure.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads exactly count bytes from an unbuffered handle, in chunks of at most
// 32767 bytes.
void checked_read(int handle, char* buffer, std::uint32_t count, const char* path,
                  const char* label);

[[noreturn]] void io_error(const char* path, const char* label);

// A block of size + 1 bytes that lasts until the process ends (see
// allocate_lasting); release_lasting gives it back.
char* alloc_memory(std::size_t size, const char* label);

// A heap copy of text.
char* save_string(const char* text, const char* label);

// The same four for a loader that outlives a failed load (kavd's reload):
// each writes the same message but hands the failure back, as status 1 or
// a null block, instead of ending the process.
int report_io_error(const char* path, const char* label);
int read_exactly(int handle, char* buffer, std::uint32_t count, const char* path,
                 const char* label);
char* try_alloc_memory(std::size_t size, const char* label);
char* try_save_string(const char* text, const char* label);
