// Files on POSIX hosts: streams and unbuffered handles on host files, block
// streams read at an offset, stream locking, and the three standard handles.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <stdio_ext.h>
#endif

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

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

#ifdef __GLIBC__

// A block stream's file: reads at the stream's own position, which a seek
// only records, so that a search costs the one read of its block.
struct block_file {
    int handle;
    off_t position;         // of the stream's next read
    std::FILE* stream;      // the stream it serves
};

ssize_t read_block(void* cookie, char* buffer, std::size_t size)
{
    block_file& file = *static_cast<block_file*>(cookie);
    ssize_t got;
    do
        got = pread(file.handle, buffer, size, file.position);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    file.position += got;
    return got;
}

int seek_block(void* cookie, off64_t* offset, int whence)
{
    block_file& file = *static_cast<block_file*>(cookie);
    off64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.position;
    } else if (whence == SEEK_END) {
        struct stat status;
        if (fstat(file.handle, &status) != 0)
            return -1;
        base = status.st_size;
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if ((*offset > 0 && base > INT64_MAX - *offset) || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    file.position = static_cast<off_t>(base + *offset);
    *offset = file.position;
    return 0;
}

int close_block(void* cookie)
{
    block_file* file = static_cast<block_file*>(cookie);
    int result = close(file->handle);
    delete file;
    return result;
}

#endif

}  // namespace

std::FILE* open_host_block_stream(const std::string& name)
{
#ifdef __GLIBC__
    int handle = open_host_file(name, O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return nullptr;
    auto* file = new (std::nothrow) block_file{handle, 0, nullptr};
    std::FILE* stream = file ? fopencookie(file, "r", {read_block, nullptr, seek_block, close_block})
                             : nullptr;
    if (!stream) {
        int error = file ? errno : ENOMEM;
        delete file;
        close(handle);
        errno = error;
        return nullptr;
    }
    file->stream = stream;
    // One search reads it at a time, so it takes no lock of its own.
    __fsetlocking(stream, FSETLOCKING_BYCALLER);
    return stream;
#else
    return open_host_stream(name, "r");
#endif
}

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
    if (!stream)
        return -1;
    int handle = fileno(stream);
    if (handle < 0) {
        // A block stream has no descriptor of its own: its end is found by
        // a seek, and the stream put back where it stood.
        off_t at = ftello(stream);
        if (at < 0 || fseeko(stream, 0, SEEK_END) != 0)
            return -1;
        off_t size = ftello(stream);
        if (fseeko(stream, at, SEEK_SET) != 0)
            return -1;
        return static_cast<long long>(size);
    }
    struct stat status;
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<long long>(status.st_size);
}

namespace {

file_stamp stamp_of(const struct stat& status)
{
    file_stamp stamp;
    if (!S_ISREG(status.st_mode))
        return stamp;
    stamp.identity = static_cast<long long>(status.st_ino);
    stamp.size = static_cast<long long>(status.st_size);
    stamp.written = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL +
                    static_cast<long long>(status.st_mtim.tv_nsec);
    return stamp;
}

}  // namespace

file_stamp stream_stamp(std::FILE* stream)
{
    struct stat status;
    int handle = stream ? fileno(stream) : -1;
    if (handle < 0 || fstat(handle, &status) != 0)
        return {};
    return stamp_of(status);
}

file_stamp host_file_stamp(const std::string& name)
{
    struct stat status;
    if (name.empty() || stat(name.c_str(), &status) != 0)
        return {};
    return stamp_of(status);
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

// A stream whose caller keeps it to one thread (a block stream) is not
// locked.
void hold_stream(std::FILE* stream)
{
#ifdef __GLIBC__
    if (__fsetlocking(stream, FSETLOCKING_QUERY) == FSETLOCKING_BYCALLER)
        return;
#endif
    flockfile(stream);
}

void release_stream(std::FILE* stream)
{
#ifdef __GLIBC__
    if (__fsetlocking(stream, FSETLOCKING_QUERY) == FSETLOCKING_BYCALLER)
        return;
#endif
    funlockfile(stream);
}

int next_byte_held(std::FILE* stream) { return getc_unlocked(stream); }

int take_buffered_line(std::FILE* stream, char* buffer, int limit)
{
#ifdef __GLIBC__
    // The bytes read and not yet taken lie between the stream's read
    // pointers (those of a pushed-back byte while one is pending), as
    // glibc's own line reading takes them.
    char* from = stream->_IO_read_ptr;
    std::ptrdiff_t held = stream->_IO_read_end - from;
    if (!from || held <= 0 || limit <= 0)
        return 0;
    std::size_t span = static_cast<std::size_t>(held < limit ? held : limit);
    const void* feed = std::memchr(from, '\n', span);
    if (!feed)
        return 0;
    std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - from) + 1;
    std::memcpy(buffer, from, length);
    stream->_IO_read_ptr = from + length;
    return static_cast<int>(length);
#else
    (void)stream;
    (void)buffer;
    (void)limit;
    return 0;
#endif
}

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
