// Files and text lines on every host: streams and handles on the program's
// paths, DOS text lines read from any stream and from standard input,
// seeking, and the stream buffers that the platform owns.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/host.h"
#include "text.h"

namespace {

constexpr int max_buffered_streams = 16;   // streams with a platform-owned buffer

struct stream_buffer {
    std::FILE* stream;     // null when the slot is free
    char* buffer;
};

// Trivially destructible on purpose: stdio flushes its streams after static
// destructors have run at exit, so the stream buffers must outlive every
// destructor.
struct stream_buffers_state {
    stream_buffer slots[max_buffered_streams];
};
stream_buffers_state stream_buffers;

// Opens a file to be read by its name as written, and only where no file
// has that name looks for it (in another case, or outside a pinned folder
// that is gone): a file that is there costs its open alone. open takes a
// host name and gives failed with errno set.
template <typename Opened, typename Open>
Opened open_to_read(const char* path, Open open, Opened failed)
{
    std::string as_written = host_file_as_written(path);
    if (!as_written.empty()) {
        Opened opened = open(as_written);
        if (opened != failed || errno != ENOENT)
            return opened;
    }
    std::string host_name = find_host_file_to_read(path, &as_written);
    if (host_name.empty() || host_name == as_written) {
        errno = ENOENT;
        return failed;
    }
    return open(host_name);
}

}  // namespace

std::FILE* open_stream_host(const char* path, const char* mode)
{
    // Only what is read comes from the pinned folder: a file written there
    // goes where the folder's name leads now.
    bool reading = mode && mode[0] == 'r' && !std::strchr(mode, '+');
    if (reading)
        return open_to_read(
            path, [mode](const std::string& name) { return open_host_stream(name, mode); },
            static_cast<std::FILE*>(nullptr));
    std::string host_name = find_host_file(path);
    if (host_name.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return open_host_stream(host_name, mode);
}

std::FILE* open_block_stream_host(const char* path)
{
    return open_to_read(path, open_host_block_stream, static_cast<std::FILE*>(nullptr));
}

file_stamp path_stamp(const char* path)
{
    return host_file_stamp(find_host_file_to_read(path));
}

file_stamp name_stamp(const char* path)
{
    return host_file_stamp(find_host_file(path));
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

int open_handle_host(const char* path) { return open_to_read(path, open_host_handle, -1); }

// Standard input is text like every file the program reads, so a command
// list written on DOS works when it is piped in (a Windows console's input
// comes through the C library's text mode, a Ctrl-Z line ending it).
char* read_input_host(char* buffer, int size)
{
    if (size <= 0)
        return nullptr;
    return read_text_line(stdin, buffer, size) < 0 ? nullptr : buffer;
}

int input_ended_host() { return std::feof(stdin) || std::ferror(stdin); }

int byte_at_through_stream(std::FILE* stream, long offset)
{
    long at = stream && offset >= 0 ? std::ftell(stream) : -1;
    if (at < 0 || std::fseek(stream, offset, SEEK_SET) != 0)
        return -1;
    int read = std::fgetc(stream);
    std::fseek(stream, at, SEEK_SET);
    return read == EOF ? -1 : read;
}

char* detach_stream_buffer(std::FILE* stream)
{
    for (stream_buffer& slot : stream_buffers.slots) {
        if (slot.stream == stream) {
            char* buffer = slot.buffer;
            slot = {};
            return buffer;
        }
    }
    return nullptr;
}

int read_text_line(std::FILE* stream, char* buffer, int size)
{
    if (size <= 0)
        return -1;
    int limit = size - 1;
    if (limit == 0) {
        buffer[0] = '\0';
        return 0;
    }
    // fgets takes the line up to its line feed, or limit characters, in one
    // call. Then only its last character needs care: a CR right before a
    // line feed becomes that line feed, and a Ctrl-Z that is the file's last
    // byte ends the file unstored. One character is looked ahead where the
    // line feed or the end of the file lies beyond what fgets took, and
    // pushed back when it does not belong to them.
    hold_stream(stream);
    int stored = 0;
    // A line whose line feed the stream's buffer already holds is taken
    // from it as fgets would take it, and the rest of the buffer left as
    // fgets leaves it below.
    int taken = take_buffered_line(stream, buffer, limit);
    if (taken > 0) {
        stored = taken;
        buffer[stored] = '\0';
        std::memset(buffer + stored + 1, 1, static_cast<std::size_t>(size - stored - 1));
        if (stored >= 2 && buffer[stored - 2] == '\r') {
            buffer[stored - 2] = '\n';
            --stored;
        }
        release_stream(stream);
        buffer[stored] = '\0';
        return stored;
    }
    // The buffer is filled with non-zero bytes first, so that the end of
    // what fgets took can be found even when the line holds a NUL byte.
    std::memset(buffer, 1, static_cast<std::size_t>(size));
    if (std::fgets(buffer, size, stream)) {
        stored = static_cast<int>(std::strlen(buffer));
        if (stored == 0 || buffer[stored - 1] != '\n') {
            // No line feed seen: the limit, the end of the file, or a NUL
            // read as a character. The terminator of fgets is the last NUL.
            stored = limit;
            while (buffer[stored] != '\0')
                --stored;
        }
        char last = stored > 0 ? buffer[stored - 1] : '\0';
        if (last == '\n') {
            if (stored >= 2 && buffer[stored - 2] == '\r') {
                buffer[stored - 2] = '\n';
                --stored;
            }
        } else if (last == '\r' && stored == limit) {
            int next = next_byte_held(stream);
            if (next == '\n')
                buffer[stored - 1] = '\n';
            else if (next != EOF)
                ungetc(next, stream);
        } else if (last == ctrl_z) {
            // Short of the limit without a line feed, fgets met the end.
            int next = stored < limit ? EOF : next_byte_held(stream);
            if (next == EOF)
                --stored;
            else
                ungetc(next, stream);
        }
    }
    release_stream(stream);
    buffer[stored] = '\0';
    if (stored == 0)
        return -1;
    return stored;
}

int seek_stream_host(std::FILE* stream, long offset) { return std::fseek(stream, offset, SEEK_SET); }

int seek_stream(std::FILE* stream, long offset) { return platform.seek_stream(stream, offset); }

int set_stream_buffer(std::FILE* stream, std::size_t size)
{
    if (!stream || size == 0) {
        errno = EINVAL;
        return -1;
    }
    stream_buffer* slot = nullptr;
    for (stream_buffer& candidate : stream_buffers.slots)
        if (candidate.stream == stream)
            slot = &candidate;
    for (stream_buffer& candidate : stream_buffers.slots)
        if (!slot && !candidate.stream)
            slot = &candidate;
    if (!slot) {
        errno = EMFILE;
        return -1;
    }
    char* buffer = new (std::nothrow) char[size];
    if (!buffer) {
        errno = ENOMEM;
        return -1;
    }
    if (std::setvbuf(stream, buffer, _IOFBF, size) != 0) {
        int error = errno;
        delete[] buffer;
        errno = error ? error : EINVAL;
        return -1;
    }
    // A buffer given before stays owned until the stream no longer uses it.
    delete[] slot->buffer;
    *slot = {stream, buffer};
    return 0;
}
