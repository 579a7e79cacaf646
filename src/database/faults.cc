// Fault reports: each failure of the database layer becomes a record of the
// file, the operation and the system's error; its two wordings, kav's fixed
// messages and a service's plain reason, are made from that record.
#include "database/faults.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// A chunk of 0x7FFF, not 0x8000: the largest count a signed 16-bit read
// could take, kept so that every read of the key table is the same size.
constexpr std::uint32_t read_chunk = 32767;

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A message of any length: paths are not cut.
std::string formatted(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

}  // namespace

std::string fault_message(const database_fault& fault)
{
    const char* path = fault.path.c_str();
    const long long* n = fault.numbers;
    switch (fault.kind) {
    case io_fault:
        return formatted("IO ERROR - TERMINATING!\nOn file:<%s> Operation:<%s>\n error code %d (%s)\n",
                         path, fault.operation, fault.error_code, error_text(fault.error_code));
    case short_read_fault:
        return formatted("IO ERROR - TERMINATING! Short read on file %s - %s - wanted %d got %d\n",
                         path, fault.operation, static_cast<int>(n[0]), static_cast<int>(n[1]));
    case memory_fault:
        return formatted("ERROR! Cannot allocate memory to %s - Terminating.\n", fault.operation);
    case text_memory_fault:
        return formatted("ERROR! Cannot get memory for %s - Terminating.\n", fault.operation);
    case unsearchable_fault:
        return formatted("ERROR! Cannot search index file <%s> - bytesperkey:%lld numkeys:%lld "
                         "keylen:%lld - Terminating.\n",
                         path, n[0], n[1], n[2]);
    case cut_short_fault:
        return formatted("ERROR! Data file <%s> is cut short - %lld bytes, its index needs at "
                         "least %lld - Terminating.\n",
                         path, n[0], n[1]);
    case misplaced_fault:
    case wrong_key_fault:
    case record_count_fault:
        return formatted("ERROR! Data file <%s> does not match its index - Terminating.\n", path);
    case changed_fault:
        return formatted("ERROR! Data file <%s> changed while it was read - Terminating.\n", path);
    case not_found_fault:
        if (fault.path.empty())
            return "ERROR! Cannot find data files.\n"
                   " Please insert data CDROM or specify path on command line.\n" +
                   (fault.advice.empty() ? "" : fault.advice + "\n");
        return formatted("ERROR! Cannot find data file <%s>\n", path);
    case file_type_fault:
        return formatted("INTERNAL ERROR! File type %c not present in internal tables!\n",
                         fault.file_type);
    case mixed_build_fault:
        return formatted("ERROR! Database files are not of one build: <%s> and <%s> were written "
                         "by different builds - Terminating.\n Rebuild the database, or wait for "
                         "the build that is writing it to finish.\n",
                         path, fault.other_path.c_str());
    default:
        return "";
    }
}

bool fault_on_standard_output(const database_fault& fault) { return fault.kind == file_type_fault; }

int fault_status(const database_fault& fault) { return fault.kind == not_found_fault ? 2 : 1; }

std::string fault_reason(const database_fault& fault)
{
    const long long* n = fault.numbers;
    switch (fault.kind) {
    case io_fault:
        return std::string(fault.operation) + ": " + error_text(fault.error_code);
    case short_read_fault:
        return formatted("%s: short read, wanted %lld bytes and got %lld", fault.operation, n[0], n[1]);
    case memory_fault:
    case text_memory_fault:
        return std::string("out of memory for ") + fault.operation;
    case unsearchable_fault:
        return formatted("index cannot be searched (bytesperkey %lld, numkeys %lld, keylen %lld)",
                         n[0], n[1], n[2]);
    case cut_short_fault:
        return formatted("data file is cut short: %lld bytes, its index needs at least %lld", n[0],
                         n[1]);
    case misplaced_fault:
        return "data file does not match its index: a line is not where its block says";
    case wrong_key_fault:
        return formatted("data file does not match its index: the key of block %lld of %lld is "
                         "not that of the record at the block's start",
                         n[0], n[1]);
    case record_count_fault:
        return formatted("data file holds %lld records where the callsign file holds %lld: the "
                         "files are not of one database",
                         n[0], n[1]);
    case changed_fault:
        return "data file changed after it was loaded";
    case not_found_fault:
        return "no database found";
    case file_type_fault:
        return formatted("file type %c is not in the table", fault.file_type);
    case budget_fault:
        return "the search reads more lines than it may";
    case mixed_build_fault:
        return "the database files are not of one build (a build was cut short, or is writing "
               "them)";
    default:
        return "";
    }
}

int record_io_fault(database_fault& fault, const char* path, const char* label)
{
    fault = {};
    fault.kind = io_fault;
    fault.error_code = last_error();
    fault.path = path ? path : "";
    fault.operation = label;
    return 1;
}

int read_exactly(int handle, char* buffer, std::uint32_t count, const char* path,
                 const char* label, database_fault& fault)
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
            return record_io_fault(fault, path, label);
        // Also reached by a read that claims more than it was asked for.
        fault = {};
        fault.kind = short_read_fault;
        fault.path = path ? path : "";
        fault.operation = label;
        fault.numbers[0] = chunk;
        fault.numbers[1] = got;
        return 1;
    }
    return 0;
}

char* try_alloc_memory(std::size_t size, const char* label, database_fault& fault)
{
    // The key tables live until the end: lasting memory fills with few
    // page faults, which is much of a one-shot lookup's time.
    void* block = nullptr;
    if (size < SIZE_MAX)
        block = allocate_lasting(size + 1);
    if (!block) {
        fault = {};
        fault.kind = memory_fault;
        fault.operation = label;
    }
    return static_cast<char*>(block);
}

char* try_save_string(const char* text, const char* label, database_fault& fault)
{
    if (!text)
        text = "";
    std::size_t size = std::strlen(text) + 1;
    void* block = std::malloc(size);
    if (!block) {
        fault = {};
        fault.kind = text_memory_fault;
        fault.operation = label;
        return nullptr;
    }
    std::memcpy(block, text, size);
    return static_cast<char*>(block);
}
