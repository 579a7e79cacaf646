// Fault reports of the database layer: every failed file operation, every
// failed allocation and every file that does not hold what its index says
// is recorded in a database_fault, which names the file, the operation and
// the system's error, and is handed back to the caller. Nothing here prints
// or ends the process: kav's front end writes fault_message and ends, kavd
// answers 503 with fault_reason and serves on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum fault_kind {
    no_fault = 0,
    io_fault,             // a failed open, read or seek: error_code says why
    short_read_fault,     // a read of fewer bytes than asked: wanted, got
    memory_fault,         // a key table that cannot be allocated
    text_memory_fault,    // a path or directory text that cannot be copied
    unsearchable_fault,   // an index whose numbers cannot be searched
    cut_short_fault,      // a data file shorter than its index needs: size, needed
    misplaced_fault,      // a data file whose lines are not where its index says
    not_found_fault,      // no database on any drive (path empty) or on the one drive
    file_type_fault,      // a search for a file type that the table lacks
    budget_fault,         // a search that read all the lines its cursor allows
    changed_fault,        // a data file that is no longer the file that was loaded
    wrong_key_fault,      // a block whose key is not its record's: block, numkeys
    record_count_fault,   // data files of one database that hold different counts: got, wanted
    mixed_build_fault,    // indexes of two builds in one folder: path and the other path
};

struct database_fault {
    int kind = no_fault;
    std::string path;              // the file, as the program composed it
    const char* operation = "";    // the operation label ("Reading Index")
    int error_code = 0;            // the system's error number, for io_fault
    // wanted and got; bytesperkey, numkeys and keylen; size and needed.
    long long numbers[3] = {};
    char file_type = 0;
    std::string other_path;        // for mixed_build_fault: an index of another build
    // For no database on any drive: the line that follows the message,
    // where the probe looked and how to name a database.
    std::string advice;
};

// The fault as kav reports it, line end included: one fixed message such as
// "IO ERROR - TERMINATING!\nOn file:<...> Operation:<...>\n error code 2 (...)\n".
std::string fault_message(const database_fault& fault);

// Where kav writes it (standard output for a file type the table lacks, as
// a message of the program's own; standard error for the rest) and the
// status it ends with (2 when no database was found, else 1).
bool fault_on_standard_output(const database_fault& fault);
int fault_status(const database_fault& fault);

// The fault in a service's words, without the path: what was being done
// and why it failed ("Seeking to start position: Invalid argument").
std::string fault_reason(const database_fault& fault);

// Records a failed operation on path with the platform's last error. 1.
int record_io_fault(database_fault& fault, const char* path, const char* label);

// Reads exactly count bytes from an unbuffered handle, in chunks of at most
// 32767 bytes: 0, or 1 with the fault recorded (a read of nothing is an
// io_fault, a read of part of a chunk a short_read_fault).
int read_exactly(int handle, char* buffer, std::uint32_t count, const char* path,
                 const char* label, database_fault& fault);

// A block of size + 1 bytes that lasts until it is given back with
// release_lasting; null with the fault recorded.
char* try_alloc_memory(std::size_t size, const char* label, database_fault& fault);

// A heap copy of text (free it); null with the fault recorded.
char* try_save_string(const char* text, const char* label, database_fault& fault);
