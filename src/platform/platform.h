// The platform seam: the one place that knows the host. Paths of the
// program's own form (drive letter, colon, backslashes) are mapped onto host
// paths here; text files are read with DOS text-mode line ends; the printer,
// the environment, the clock, standard input, error texts and the end of the
// process are reached only through this table and the helpers below it.
// Each concern has a file per host side by side: paths (paths and drives),
// files (streams, handles, text lines, standard input), printer, memory,
// process (the local date), terminal; what is the same on every host is in
// platform.cc (the table, environment, clock, errors, the end), files.cc
// and paths.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

struct platform_calls {
    // Opens a program path (mapped through host_path, names found
    // case-insensitively when not found as written) with a C stdio mode.
    std::FILE* (*open_stream)(const char* path, const char* mode);
    int (*close_stream)(std::FILE* stream);
    // The printer device "prn": the file named by KAVPRN (mode "w"), else a
    // pipe to the spooler lpr started without a shell. Null with errno set
    // (ENOENT when lpr is not installed) when it cannot be opened.
    std::FILE* (*open_printer)();
    // Closes the printer and waits for the spooler; EOF when output was
    // lost (also in an earlier write) or the spooler did not end well.
    int (*close_printer)(std::FILE* stream);
    // Unbuffered read-only handles on program paths; -1 on failure.
    int (*open_handle)(const char* path);
    long (*read_handle)(int handle, void* buffer, unsigned long count);
    int (*close_handle)(int handle);
    // Null when the variable is unset.
    const char* (*get_env)(const char* name);
    // Seconds of the system clock; -1 when it cannot be read.
    std::time_t (*read_clock)();
    // Local calendar time of a clock reading.
    std::tm (*local_date)(std::time_t seconds);
    // One line of standard input, read as text like read_text_line (a CR
    // right before a line feed is dropped): at most size - 1 characters
    // with its line feed when it fits; null at the end of input or on a
    // read error.
    char* (*read_input)(char* buffer, int size);
    // Nonzero once standard input has met its end.
    int (*input_ended)();
    // Ends the process. Tests and the fuzz build replace it with a call
    // that unwinds back to them instead; it must not return.
    void (*exit_process)(int status);
    // Bytes in the file of an open stream; -1 when the stream is no plain
    // file (a pipe, a device) or its size cannot be told.
    long long (*stream_size)(std::FILE* stream);
    // Set by the program, not the host (null by default): end_process calls
    // it once before the process ends, with the status asked for, and ends
    // with the status it hands back, so that output still held is settled
    // however the run ends.
    int (*settle_exit)(int status);
    // Follows the links of the folder that a program path names, once:
    // from then on the files read inside it come from the folder found now,
    // even when a link on the way is re-pointed. Null unpins; a folder that
    // cannot be resolved is not pinned.
    void (*pin_folder)(const char* program_folder);
    // The folder of the database installed with the program, as a program
    // path (L:\folder): share/kav beside the folder of the program on POSIX
    // hosts (../share/kav from /usr/bin, on drive C, the host root), the
    // folder of kav.exe on Windows; empty when there is none.
    std::string (*installed_folder)();
    // Positions a stream at an absolute byte offset; 0 on success, else
    // nonzero with errno set. seek_stream below goes through it.
    int (*seek_stream)(std::FILE* stream, long offset);
    // Opens a program path for reading as open_stream(path, "r") does, for
    // one search among many threads that each keep their own: a seek costs
    // no system call and each buffer is read with one read at its offset.
    // It takes no locks: one thread at a time uses it. A plain stream where
    // the host has no such streams. Null with errno set when it cannot be
    // opened.
    std::FILE* (*open_block_stream)(const char* path);
    // After open_printer failed with error: the line that tells how to give
    // the program a printer when the host has none to offer (ENOENT with
    // KAVPRN unset and no lpr on PATH), else null. Windows has a default
    // printer of its own, whose refusal says all there is.
    const char* (*printer_advice)(int error);
};
extern platform_calls platform;

// The table with the host's real calls; a test resets with
// platform = default_platform();
platform_calls default_platform();

// Makes sure standard input, output and error are open (on the null device
// when the program was started without them), so that no file opened later
// takes their place. Called first at start-up.
void open_standard_handles();

// Ends the process through platform.exit_process, after platform.settle_exit
// when one is set.
[[noreturn]] void end_process(int status);

// The host path that a program path names (backslashes read as slashes,
// drive L: rooted at KAV_DRIVE_L, else / for C and /mnt/l for others).
// Empty when the path names no place (a drive that is not a letter).
std::string host_path(const char* program_path);

// The program path (L:\folder) of a folder named on the host's own terms,
// a relative one from the current directory: how kav takes the folder of
// --db DIR. Empty when it lies on no drive.
std::string program_path_of_folder(const char* host_folder);

// Reads one line of a text stream into buffer, DOS text mode: a carriage
// return right before a line feed is dropped and a Ctrl-Z that is the last
// byte of the file ends it. At most size - 1 characters, the line feed
// included when it fits, then a NUL. Returns the number of characters
// stored, or -1 when nothing could be read (end of file or error).
int read_text_line(std::FILE* stream, char* buffer, int size);

// Positions a stream at an absolute byte offset (platform.seek_stream); 0
// on success.
int seek_stream(std::FILE* stream, long offset);

// The byte stored at an absolute offset of a stream's file (0 to 255), or
// -1 at the end of the file or on a read error. The stream's position
// stays where it was; the byte is read apart from the stream's buffer where
// the host can, so that a seek right after it reads only from there on.
int byte_at(std::FILE* stream, long offset);

// A file's identity on its volume, size and last write time (nanoseconds
// of the system clock), all -1 when they cannot be told: what a reader
// compares to know that it reads the file it read before, still as it was.
struct file_stamp {
    long long identity = -1;
    long long size = -1;
    long long written = -1;
};
inline bool operator==(const file_stamp& a, const file_stamp& b)
{
    return a.identity == b.identity && a.size == b.size && a.written == b.written;
}
// Of an open stream's plain file (not of a block stream, which has no
// descriptor of its own), and of the file a program path names for
// reading.
file_stamp stream_stamp(std::FILE* stream);
file_stamp path_stamp(const char* program_path);
// The stamp of the file that a program path names now, the links of its
// folder followed afresh even where the folder is pinned: whether a reader's
// database has since been swapped by re-pointing a link.
file_stamp name_stamp(const char* program_path);

// Gives a stream full buffering with a buffer of size bytes that the
// platform owns and keeps until the stream is closed through
// platform.close_stream. Call it before the first read or write of the
// stream. 0 on success; nonzero with errno set when it cannot be done.
int set_stream_buffer(std::FILE* stream, std::size_t size);

// Memory for blocks that live until the process ends, such as the key
// tables: large blocks are carved from regions that the host may back with
// huge pages, so that filling a table costs a few page faults instead of
// one for every 4 KiB. Null when no memory is left. release_lasting gives
// a block back (the tests reload databases); a region goes back to the host
// when its last block does.
void* allocate_lasting(std::size_t size);
void release_lasting(void* block);

// A read-only view of the first size bytes of a file that platform.open_handle
// opened, taken from the page cache as it is touched and shared by every
// thread; it lasts until unmap_view. Null when the file is shorter than
// size, is no plain file, cannot be mapped on this host, or the table's
// reads are not the host's (then the file's bytes are only what those reads
// give, and it must be read). Should the file be cut short while a view of
// it is in use, the view reads as zero bytes from then on instead of ending
// the process with a signal, and view_lost tells.
const char* map_view(int handle, std::uint64_t size);
// Whether map_view would map the first size bytes of that file now: the
// same checks, without the view. A file left to be mapped later keeps its
// handle open meanwhile.
bool can_map_view(int handle, std::uint64_t size);
// Nonzero, with the last error set to an input/output error, once the file
// under the view has lost bytes that the view was found to need.
int view_lost(const char* view);
void unmap_view(const char* view);

// A lock held for the rest of a long task, such as a build of one database
// folder, on a path: an existing folder, or a file of its own (made when
// missing where the host locks files, never removed, so that every process
// locks the same file). The lock is the system's: it ends with the process
// however the process ends. 0 with the handle for unlock_file; 1 when
// another process holds it and wait is false; -1 with the last error set
// when it cannot be taken.
using lock_handle = std::intptr_t;
constexpr lock_handle no_lock = -1;
int lock_file(const char* path, bool wait, lock_handle& handle);
void unlock_file(lock_handle handle);

// The number of this process, for names that must differ from those of any
// other run at the same time.
long process_number();

// Whether a process of this number is running (one the caller may not
// signal counts as running), so that what a process that is gone left
// behind can be told from what a running one is still making.
bool process_running(long number);

// The processors this process may run on (its affinity, which a container
// or taskset may narrow below the machine's), at least 1.
int usable_processors();

// The last system error number, and the host's text for an error number.
int last_error();
const char* error_text(int code);
