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

// The C library here has no streams of one's own reads: a plain stream.
std::FILE* open_host_block_stream(const std::string& name) { return open_host_stream(name, "r"); }

int open_host_handle(const std::string& name)
{
    int handle = _open(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (handle < 0)
        tell_folder(name);
    return handle;
}

long read_handle_host(int handle, void* buffer, unsigned long count)
{
    if (count > static_cast<unsigned long>(INT_MAX))
        count = static_cast<unsigned long>(INT_MAX);
    return _read(handle, buffer, static_cast<unsigned int>(count));
}

int close_handle_host(int handle) { return _close(handle); }

long long stream_size_host(std::FILE* stream)
{
    struct _stati64 status;
    if (!stream || _fstati64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return -1;
    return static_cast<long long>(status.st_size);
}

namespace {

file_stamp stamp_of(HANDLE handle)
{
    file_stamp stamp;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info))
        return stamp;
    stamp.identity = (static_cast<long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // In units of 100 ns since 1601: only compared, never shown.
    stamp.written = ((static_cast<long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime) * 100;
    return stamp;
}

}  // namespace

file_stamp stream_stamp(std::FILE* stream)
{
    int descriptor = stream ? _fileno(stream) : -1;
    if (descriptor < 0)
        return {};
    return stamp_of(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

file_stamp host_file_stamp(const std::string& name)
{
    if (name.empty())
        return {};
    HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    file_stamp stamp = stamp_of(handle);
    CloseHandle(handle);
    return stamp;
}

int byte_at(std::FILE* stream, long offset) { return byte_at_through_stream(stream, offset); }

void hold_stream(std::FILE* stream) { _lock_file(stream); }

void release_stream(std::FILE* stream) { _unlock_file(stream); }

int next_byte_held(std::FILE* stream) { return _getc_nolock(stream); }

int take_buffered_line(std::FILE*, char*, int) { return 0; }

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
