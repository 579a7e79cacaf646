// Fuzz target: index header parsing and index loading from any bytes, then
// a search of the loaded index over any data file. The index is read
// through fake unbuffered handles (which may hand it over in short pieces);
// the data file is a real file. A fatal report of the database layer ends
// the run like the end of the process; anything else that goes wrong is a
// finding.
//
// Data: a flag byte (bits 0-1 the file type c, n, s, z; bit 2 reads of at
// most 100 bytes), two bytes of index length, the index file, a line of up
// to two words for the query, then the data file.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/faults.h"
#include "database/files.h"
#include "database/format.h"
#include "fuzz_support.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "queries/callsign.h"
#include "queries/city_state.h"
#include "queries/name.h"
#include "queries/zip.h"
#include "shell/searches.h"

namespace {

constexpr int fake_handle = 77;
constexpr std::uint64_t largest_table = 1 << 20;   // keeps each run's allocation small

struct index_disc {
    std::string index_name;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    bool short_reads = false;
    const std::uint8_t* data = nullptr;
    std::size_t data_size = 0;
};
index_disc disc;

int disc_open_handle(const char* path)
{
    if (disc.index_name != path) {
        errno = ENOENT;
        return -1;
    }
    disc.at = 0;
    return fake_handle;
}

long disc_read_handle(int handle, void* buffer, unsigned long count)
{
    if (handle != fake_handle) {
        errno = EBADF;
        return -1;
    }
    std::size_t left = disc.size - disc.at;
    std::size_t n = count < left ? count : left;
    if (disc.short_reads && n > 100)
        n = 100;
    std::memcpy(buffer, disc.bytes + disc.at, n);
    disc.at += n;
    return static_cast<long>(n);
}

int disc_close_handle(int) { return 0; }

std::FILE* disc_open_stream(const char* path, const char* mode)
{
    (void)path;
    if (mode[0] != 'r')
        return null_stream(mode);
    return stream_of_bytes(disc.data, disc.data_size);
}

// The numbers load_index will find, so that a header asking for a huge key
// table is not allocated (the allocation itself is the only cost of it).
bool table_is_small(const std::uint8_t* header, std::size_t size, long keylen_preset)
{
    if (size < static_cast<std::size_t>(header_size))
        return true;
    const char* h = reinterpret_cast<const char*>(header);
    long numkeys = 0;
    long keylen = keylen_preset;
    parse_header_number(h + numkeys_offset, h + header_size, &numkeys);
    parse_header_number(h + keylen_offset, h + header_size, &keylen);
    if (numkeys <= 0 || keylen <= 0)
        return true;
    return static_cast<std::uint64_t>(numkeys) * static_cast<std::uint64_t>(keylen) <= largest_table;
}

// parse_header_number on a field of any bytes, bounded and unbounded.
void parse_any_field(const std::uint8_t* bytes, std::size_t size)
{
    std::string field(reinterpret_cast<const char*>(bytes), size < 64 ? size : 64);
    long bounded = -12345;
    long unbounded = -12345;
    int found = parse_header_number(field.data(), field.data() + field.size(), &bounded);
    int found_text = parse_header_number(field.c_str(), &unbounded);
    if (!found && bounded != -12345)
        __builtin_trap();
    // Both stop at the text's end when the field holds no NUL.
    if (field.find('\0') == std::string::npos && (found != found_text || bounded != unbounded))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int flags = data[0];
    std::size_t index_size = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
    data += 3;
    size -= 3;
    if (index_size > size)
        index_size = size;
    parse_any_field(data, index_size);

    static const char types[] = {'c', 'n', 's', 'z'};
    const int type = flags & 3;
    database = {};
    if (!table_is_small(data, index_size, database.files[type].keylen))
        return 0;

    disc = {};
    disc.bytes = data;
    disc.size = index_size;
    disc.short_reads = (flags & 4) != 0;
    data += index_size;
    size -= index_size;
    std::size_t line_end = 0;
    while (line_end < size && data[line_end] != '\n')
        ++line_end;
    std::string line(reinterpret_cast<const char*>(data), line_end);
    line = line.substr(0, line.find('\0'));
    std::size_t used = line_end < size ? line_end + 1 : line_end;
    disc.data = data + used;
    disc.data_size = size - used;
    std::size_t blank = line.find(' ');
    std::string first = line.substr(0, blank);
    std::string second = blank == std::string::npos ? std::string() : line.substr(blank + 1);

    use_fuzz_platform();
    platform.open_handle = disc_open_handle;
    platform.read_handle = disc_read_handle;
    platform.close_handle = disc_close_handle;
    platform.open_stream = disc_open_stream;
    set_fuzz_input(nullptr, 0);
    output = {};
    output.pause_on = 0;

    int status = -1;
    try {
        database.drive_letter = 'C';
        database_fault fault;
        database.data_directory = try_save_string("callbk", "Data Directory", fault);
        database.package = "callbk";
        disc.index_name = std::string("C:\\callbk\\callbk") + types[type] + ".idx";
        int index = 0;
        switch (type) {
        case 0: find_call(first.c_str()); break;
        case 1: find_name(first.c_str(), second.c_str(), &index); break;
        case 2: find_state(first.c_str(), second.c_str(), &index); break;
        default: find_zip(first.c_str(), &index); break;
        }
        status = 0;
    } catch (const fuzz_exit& e) {
        status = e.status;
    }
    reset_program_state();
    // Only the fatal reports of a damaged index end a search.
    if (status != 0 && status != 1)
        __builtin_trap();
    return 0;
}
