// Files on POSIX hosts: streams and unbuffered handles on host files, reads
// at an offset, stream locking, and the three standard handles.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/host.h"

namespace {

// open(2) flags and the plain fdopen mode for a C stdio mode; false for a
// mode that is not one.
bool stdio_mode_flags(const char* mode, int* flags, char plain_mode[3])
{
    int access;
    switch (mode[0]) {
    case 'r': access = O_RDONLY; *flags = 0; break;
    case 'w': access = O_WRONLY; *flags = O_CREAT | O_TRUNC; break;
    case 'a': access = O_WRONLY; *flags = O_CREAT | O_APPEND; break;
    default: return false;
    }
    plain_mode[0] = mode[0];
    plain_mode[1] = '\0';
    for (const char* c = mode + 1; *c && *c != ','; ++c) {
        if (*c == '+') {
            access = O_RDWR;
            plain_mode[1] = '+';
        } else if (*c == 'x') {
            *flags |= O_EXCL;
        }
    }
    plain_mode[2] = '\0';
    *flags |= access | O_CLOEXEC;
    return true;
}

// Opens a host file, without any mapping. Descriptors are closed on exec so
// that the spooler does not inherit the database files. A directory is not
// a file: reading one fails with EISDIR at the open, as writing one does.
int open_host_file(const std::string& name, int flags)
{
    int handle;
    do
        handle = open(name.c_str(), flags, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return -1;
    struct stat info;
    if (fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(handle);
        errno = EISDIR;
        return -1;
    }
    return handle;
}

}  // namespace

std::FILE* open_host_stream(const std::string& name, const char* mode)
{
    int flags;
    char plain_mode[3];
    if (!mode || !stdio_mode_flags(mode, &flags, plain_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    int handle = open_host_file(name, flags);
    if (handle < 0)
        return nullptr;
    std::FILE* stream = fdopen(handle, plain_mode);
    if (!stream) {
        int error = errno;
        close(handle);
        errno = error;
    }
    return stream;
}

int open_host_handle(const std::string& name)
{
    return open_host_file(name, O_RDONLY | O_CLOEXEC);
}

long read_handle_host(int handle, void* buffer, unsigned long count)
{
    if (count > static_cast<unsigned long>(SSIZE_MAX))
        count = static_cast<unsigned long>(SSIZE_MAX);
    ssize_t got;
    do
        got = read(handle, buffer, count);
    while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

int close_handle_host(int handle) { return close(handle); }

long long stream_size_host(std::FILE* stream)
{
    struct stat status;
    if (!stream || fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<long long>(status.st_size);
}

int byte_at(std::FILE* stream, long offset)
{
    int handle = stream ? fileno(stream) : -1;
    if (handle >= 0 && offset >= 0) {
        unsigned char byte = 0;
        ssize_t got;
        do
            got = pread(handle, &byte, 1, static_cast<off_t>(offset));
        while (got < 0 && errno == EINTR);
        if (got == 1)
            return byte;
        if (got == 0)
            return -1;
    }
    // No handle, or one that cannot be read at an offset.
    return byte_at_through_stream(stream, offset);
}

void hold_stream(std::FILE* stream) { flockfile(stream); }

void release_stream(std::FILE* stream) { funlockfile(stream); }

int next_byte_held(std::FILE* stream) { return getc_unlocked(stream); }

void open_standard_handles()
{
    for (int handle = 0; handle <= 2; ++handle) {
        if (::fcntl(handle, F_GETFD) != -1 || errno != EBADF)
            continue;
        int opened = ::open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != handle) {
            ::dup2(opened, handle);
            ::close(opened);
        }
    }
}
