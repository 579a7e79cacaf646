// The host's half of the platform layer: each concern's file for this host
// (paths_posix.cc or paths_win32.cc, and so on) defines these, or the
// shared platform.cc, files.cc or paths.cc where every host does the same,
// and platform.cc puts the calls into the table. Only src/platform/
// includes it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/platform.h"

// Paths and drives. The host name of the file that a program path names,
// found case-insensitively where the host's names keep their case; empty
// when the path names no place.
std::string find_host_file(const char* program_path);
// The same for a file to be read: inside the pinned folder it is looked
// for in the folder that the pin found. missing, when given, is a host name
// just found not to exist (its open failed), which is not looked at again.
std::string find_host_file_to_read(const char* program_path,
                                   const std::string* missing = nullptr);
// The name that find_host_file_to_read gives a file that exists as
// written, made without a look at the disc: files are opened by it first,
// and only a file not found there is looked for.
std::string host_file_as_written(const char* program_path);
void pin_folder_host(const char* program_folder);
std::string installed_folder_host();
// The folder that KAV_DRIVE_<L> roots drive letter at; null when the
// variable is unset or empty.
const char* named_drive_root(char letter);
// POSIX hosts: directory and name joined by one slash; name alone when
// directory is empty.
std::string join_path(const std::string& directory, const std::string& name);

// Files and text lines. open_host_stream and open_host_handle (read-only,
// unbuffered) open a host file by its host name, with no mapping,
// descriptors kept from any child process; files.cc finds the host name of
// a program path and opens it through them.
std::FILE* open_host_stream(const std::string& name, const char* mode);
int open_host_handle(const std::string& name);
std::FILE* open_stream_host(const char* path, const char* mode);
std::FILE* open_block_stream_host(const char* path);
// A read-only stream on a host file whose reads are reads at an offset
// (open_block_stream); a plain one where the host has none.
std::FILE* open_host_block_stream(const std::string& name);
int close_stream_host(std::FILE* stream);
// The buffer that set_stream_buffer gave a stream about to be closed, no
// longer kept for it (null when it has none); delete[] it after the close.
char* detach_stream_buffer(std::FILE* stream);
int open_handle_host(const char* path);
long read_handle_host(int handle, void* buffer, unsigned long count);
int close_handle_host(int handle);
char* read_input_host(char* buffer, int size);
int input_ended_host();
long long stream_size_host(std::FILE* stream);
// The stamp of a host file by its name (see path_stamp).
file_stamp host_file_stamp(const std::string& name);
int seek_stream_host(std::FILE* stream, long offset);
// byte_at through the stream itself, which is then put back where it stood.
int byte_at_through_stream(std::FILE* stream, long offset);
// read_text_line's stream access: the stream is held for one line, and
// bytes are taken while it is held.
void hold_stream(std::FILE* stream);
void release_stream(std::FILE* stream);
int next_byte_held(std::FILE* stream);
// While the stream is held: where the bytes the stream has already read
// hold a line feed within the first limit of them, the line up to and
// including it is copied into buffer and passed in the stream, and its
// length given; else 0, and nothing is taken.
int take_buffered_line(std::FILE* stream, char* buffer, int limit);

// The printer. Each host keeps a table of the printers open, its slots
// free where their stream is null.
constexpr int max_printers = 4;   // printers open at one time
// The first free slot of a printer table; null, with errno EMFILE, when
// every one is taken.
template <typename Slot>
Slot* free_printer_slot(Slot (&slots)[max_printers])
{
    for (Slot& slot : slots)
        if (!slot.stream)
            return &slot;
    errno = EMFILE;
    return nullptr;
}
std::FILE* open_printer_host();
int close_printer_host(std::FILE* stream);
const char* printer_advice_host(int error);
// Hands over what is still open at the end of the run.
void close_printers_at_exit();

// The process and clock.
const char* get_env_host(const char* name);
std::time_t read_clock_host();
std::tm local_date_host(std::time_t seconds);
void exit_process_host(int status);
