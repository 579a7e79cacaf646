// Files and text lines on Windows. Files read by the program open in binary
// mode, so that their lines are read by the one DOS text-line reader of
// every host and index offsets count the bytes as stored; files it writes
// open in text mode and get Windows line ends (CR LF). Standard input and
// output that are not a console are binary too, so that a piped command
// list reads, and redirected output is written, exactly as on other hosts.
#include "platform/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/host.h"

namespace {

// The mode for the C library: "r" alone reads bytes ("rb"), anything that
// writes is text ("t"); "N" keeps the file from child processes.
bool host_mode(const char* mode, std::string* converted)
{
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    bool writes = mode[0] != 'r';
    std::string plain(1, mode[0]);
    for (const char* c = mode + 1; *c && *c != ','; ++c) {
        if (*c == '+') {
            writes = true;
            plain += '+';
        } else if (*c == 'x') {
            plain += 'x';
        }
    }
    *converted = plain + (writes ? "t" : "b") + "N";
    return true;
}

// A folder is not a file: opening one fails with EISDIR, as on POSIX hosts,
// not with the permission error that Windows gives.
void tell_folder(const std::string& name)
{
    DWORD attributes = GetFileAttributesA(name.c_str());
    if (errno == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        errno = EISDIR;
}

bool is_console(int descriptor)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::FILE* open_host_stream(const std::string& name, const char* mode)
{
    std::string converted;
    if (!host_mode(mode, &converted)) {
        errno = EINVAL;
        return nullptr;
    }
    std::FILE* stream = std::fopen(name.c_str(), converted.c_str());
    if (!stream)
        tell_folder(name);
    return stream;
}

std::FILE* open_stream_host(const char* path, const char* mode)
{
    bool reading = mode && mode[0] == 'r' && !std::strchr(mode, '+');
    std::string host_name = reading ? find_host_file_to_read(path) : find_host_file(path);
    if (host_name.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return open_host_stream(host_name, mode);
}

int close_stream_host(std::FILE* stream)
{
    if (!stream) {
        errno = EBADF;
        return EOF;
    }
    char* buffer = detach_stream_buffer(stream);
    int result = std::fclose(stream);
    delete[] buffer;
    return result;
}

int open_handle_host(const char* path)
{
    std::string host_name = find_host_file_to_read(path);
    if (host_name.empty()) {
        errno = ENOENT;
        return -1;
    }
    int handle = _open(host_name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (handle < 0)
        tell_folder(host_name);
    return handle;
}

long read_handle_host(int handle, void* buffer, unsigned long count)
{
    if (count > static_cast<unsigned long>(INT_MAX))
        count = static_cast<unsigned long>(INT_MAX);
    return _read(handle, buffer, static_cast<unsigned int>(count));
}

int close_handle_host(int handle) { return _close(handle); }

// Standard input is text like every file the program reads (a console's
// input comes through the C library's text mode, a Ctrl-Z line ending it).
char* read_input_host(char* buffer, int size)
{
    if (size <= 0)
        return nullptr;
    return read_text_line(stdin, buffer, size) < 0 ? nullptr : buffer;
}

long long stream_size_host(std::FILE* stream)
{
    struct _stati64 status;
    if (!stream || _fstati64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    return static_cast<long long>(status.st_size);
}

int input_ended_host() { return std::feof(stdin) || std::ferror(stdin); }

// Through the stream itself, which is then put back where it stood.
int byte_at(std::FILE* stream, long offset)
{
    long at = stream && offset >= 0 ? std::ftell(stream) : -1;
    if (at < 0 || std::fseek(stream, offset, SEEK_SET) != 0)
        return -1;
    int read = std::fgetc(stream);
    std::fseek(stream, at, SEEK_SET);
    return read == EOF ? -1 : read;
}

void hold_stream(std::FILE* stream) { _lock_file(stream); }

void release_stream(std::FILE* stream) { _unlock_file(stream); }

int next_byte_held(std::FILE* stream) { return _getc_nolock(stream); }

// Also keeps the system from asking about drives that are not ready (an
// empty disc drive): opening a file there just fails, so the drive probe
// goes on to the next drive.
void open_standard_handles()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    FILE* streams[] = {stdin, stdout, stderr};
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (_get_osfhandle(descriptor) < 0) {
            FILE* stream = streams[descriptor];
            if (!std::freopen("NUL", descriptor == 0 ? "rb" : "wb", stream))
                continue;
        }
        if (!is_console(descriptor))
            _setmode(descriptor, _O_BINARY);
    }
}
