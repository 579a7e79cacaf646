// Fatal error reporting: the database layer treats every failed file
// operation and every failed allocation as the end of the run. Each report
// is one fixed message on standard error, flushed, then status 1.
#include "database/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// A chunk of 0x7FFF, not 0x8000: the largest count a signed 16-bit read
// could take, kept so that every read of the key table is the same size.
constexpr std::uint32_t read_chunk = 32767;

}  // namespace

int read_exactly(int handle, char* buffer, std::uint32_t count, const char* path,
                 const char* label)
{
    while (count > 0) {
        std::uint32_t chunk = count < read_chunk ? count : read_chunk;
        long got = platform.read_handle(handle, buffer, chunk);
        if (got == static_cast<long>(chunk)) {
            buffer += chunk;
            count -= chunk;
            continue;
        }
        if (got <= 0)
            return report_io_error(path, label);
        // Also reached by a read that claims more than it was asked for.
        std::fprintf(stderr, "IO ERROR - TERMINATING! Short read on file %s - %s - wanted %d got %d\n",
                     path, label, static_cast<int>(chunk), static_cast<int>(got));
        std::fflush(stderr);
        return 1;
    }
    return 0;
}

void checked_read(int handle, char* buffer, std::uint32_t count, const char* path,
                  const char* label)
{
    if (read_exactly(handle, buffer, count, path, label) != 0)
        end_process(1);
}

int report_io_error(const char* path, const char* label)
{
    // Taken first: writing the message may change the last error.
    int code = last_error();
    std::fprintf(stderr, "IO ERROR - TERMINATING!\nOn file:<%s> Operation:<%s>\n error code %d (%s)\n",
                 path, label, code, error_text(code));
    std::fflush(stderr);
    return 1;
}

void io_error(const char* path, const char* label)
{
    end_process(report_io_error(path, label));
}

char* try_alloc_memory(std::size_t size, const char* label)
{
    // The key tables live until the end: lasting memory fills with few
    // page faults, which is much of a one-shot lookup's time.
    void* block = nullptr;
    if (size < SIZE_MAX)
        block = allocate_lasting(size + 1);
    if (!block) {
        std::fprintf(stderr, "ERROR! Cannot allocate memory to %s - Terminating.\n", label);
        std::fflush(stderr);
    }
    return static_cast<char*>(block);
}

char* alloc_memory(std::size_t size, const char* label)
{
    char* block = try_alloc_memory(size, label);
    if (!block)
        end_process(1);
    return block;
}

char* try_save_string(const char* text, const char* label)
{
    if (!text)
        text = "";
    std::size_t size = std::strlen(text) + 1;
    void* block = std::malloc(size);
    if (!block) {
        std::fprintf(stderr, "ERROR! Cannot get memory for %s - Terminating.\n", label);
        std::fflush(stderr);
        return nullptr;
    }
    std::memcpy(block, text, size);
    return static_cast<char*>(block);
}

char* save_string(const char* text, const char* label)
{
    char* copy = try_save_string(text, label);
    if (!copy)
        end_process(1);
    return copy;
}
