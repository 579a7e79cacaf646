// Platform layer for POSIX hosts: maps the program's drive-letter paths onto
// host directories, finds names case-insensitively the way discs carry them,
// reads text lines with DOS line ends, and pipes printer output to the
// spooler. Everything the program knows of the host passes through here.
#include "platform/platform.h"
#include "text.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

extern char** environ;

namespace {

constexpr int ctrl_z = 26;               // DOS end-of-file mark
constexpr int max_buffered_streams = 16; // streams with a platform-owned buffer
constexpr int max_printers = 4;          // printers open at one time
constexpr char spooler_name[] = "lpr";
constexpr std::size_t huge_page_size = std::size_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer_on = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer_on = true;
#else
constexpr bool address_sanitizer_on = false;
#endif
#else
constexpr bool address_sanitizer_on = false;
#endif
constexpr std::size_t lasting_threshold = std::size_t{64} << 10;  // smaller blocks come from malloc
constexpr std::size_t lasting_alignment = 64;
constexpr int max_lasting_regions = 16;

struct stream_buffer {
    std::FILE* stream;     // null when the slot is free
    char* buffer;
};

// A region of lasting blocks, aligned to a huge page and a whole number of
// them long; blocks are carved from its start.
struct lasting_region {
    char* base;            // null when the slot is free
    std::size_t size;
    std::size_t used;
    int blocks;            // blocks not yet released
};

struct printer_slot {
    std::FILE* stream;     // null when the slot is free
    pid_t spooler;         // 0 for a printer file named by KAVPRN
};

// All the platform's own state. It is trivially destructible on purpose:
// stdio flushes its streams after static destructors have run at exit, so
// the stream buffers must outlive every destructor.
struct host_state {
    stream_buffer buffers[max_buffered_streams];
    printer_slot printers[max_printers];
    lasting_region regions[max_lasting_regions];
    lasting_region* current_region;       // the one new blocks are carved from
    int printers_open;
    struct sigaction saved_broken_pipe;   // SIGPIPE as it was before the first printer
};
host_state host;


bool same_name_any_case(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (lower_char(*a) != lower_char(*b))
            return false;
    return *a == *b;
}

std::string drive_root(char letter)
{
    std::string name = "KAV_DRIVE_";
    name += upper_char(letter);
    const char* root = platform.get_env(name.c_str());
    if (root && *root)
        return root;
    if (upper_char(letter) == 'C')
        return "/";
    std::string mount = "/mnt/";
    mount += lower_char(letter);
    return mount;
}

std::string join_path(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// The entry of directory whose name equals name in any case; empty when
// there is none. Of several such entries the first in byte order is taken,
// so the choice does not depend on the directory's order.
std::string find_any_case(const std::string& directory, const std::string& name)
{
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir)
        return {};
    std::string found;
    while (dirent* entry = readdir(dir)) {
        if (same_name_any_case(entry->d_name, name.c_str()) &&
            (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0))
            found = entry->d_name;
    }
    closedir(dir);
    return found;
}

// The host path of an existing entry that host names when the case of its
// components is ignored. Components are taken as written wherever they
// exist; from the first one that cannot be found in any case on, the rest
// stays as written, so that opening it fails with the system's own error,
// or a file being created gets the name the program gave.
std::string find_on_disc(const std::string& host_name)
{
    struct stat info;
    if (host_name.empty() || lstat(host_name.c_str(), &info) == 0 || errno != ENOENT)
        return host_name;

    std::string found;
    std::size_t position = 0;
    if (host_name[0] == '/') {
        found = "/";
        position = 1;
    }
    while (position < host_name.size()) {
        std::size_t end = host_name.find('/', position);
        if (end == std::string::npos)
            end = host_name.size();
        std::string name = host_name.substr(position, end - position);
        if (!name.empty()) {
            std::string candidate = join_path(found, name);
            if (lstat(candidate.c_str(), &info) != 0) {
                std::string match = errno == ENOENT ? find_any_case(found, name) : std::string();
                if (match.empty())
                    return join_path(found, host_name.substr(position));
                candidate = join_path(found, match);
            }
            found = candidate;
        }
        position = end + 1;
    }
    if (host_name.back() == '/' && found.back() != '/')
        found += '/';
    return found;
}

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

std::FILE* open_stream_host(const char* path, const char* mode)
{
    std::string host_name = host_path(path);
    if (host_name.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return open_host_stream(find_on_disc(host_name), mode);
}

void release_stream_buffer(std::FILE* stream)
{
    for (stream_buffer& slot : host.buffers) {
        if (slot.stream == stream) {
            delete[] slot.buffer;
            slot = {};
        }
    }
}

int close_stream_host(std::FILE* stream)
{
    if (!stream) {
        errno = EBADF;
        return EOF;
    }
    int result = std::fclose(stream);
    int error = errno;
    release_stream_buffer(stream);
    errno = error;
    return result;
}

// The spooler's program file found on PATH the way the shell would find it
// (an empty PATH entry is the current directory); empty, with errno ENOENT
// (or EACCES when only unrunnable files of that name exist), when there is
// none. Searching ahead of the spawn makes a missing spooler a failed open
// on every host, never a child that dies after a seeming success.
std::string find_program(const char* name)
{
    const char* search = platform.get_env("PATH");
    std::string default_search;
    if (!search) {
        std::size_t length = confstr(_CS_PATH, nullptr, 0);
        if (length > 0) {
            default_search.resize(length);
            confstr(_CS_PATH, default_search.data(), length);
            default_search.resize(length - 1);
        }
        if (default_search.empty())
            default_search = "/bin:/usr/bin";
        search = default_search.c_str();
    }
    int error = ENOENT;
    for (const char* start = search;; ++start) {
        const char* end = std::strchr(start, ':');
        if (!end)
            end = start + std::strlen(start);
        std::string directory(start, static_cast<std::size_t>(end - start));
        std::string candidate = join_path(directory.empty() ? "." : directory, name);
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            error = EACCES;
        }
        if (!*end)
            break;
        start = end;
    }
    errno = error;
    return {};
}

// Starts the spooler with a pipe to its standard input; the stream writes
// into the pipe. The spooler gets the default action for SIGPIPE even while
// the program ignores it.
std::FILE* start_spooler(pid_t* spooler)
{
    std::string program = find_program(spooler_name);
    if (program.empty())
        return nullptr;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return nullptr;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char argument0[sizeof spooler_name];
    std::memcpy(argument0, spooler_name, sizeof spooler_name);
    char* arguments[] = {argument0, nullptr};
    int result = posix_spawn(spooler, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_ends[0]);
    if (result != 0) {
        close(pipe_ends[1]);
        errno = result;
        return nullptr;
    }
    std::FILE* stream = fdopen(pipe_ends[1], "w");
    if (!stream) {
        int error = errno;
        close(pipe_ends[1]);
        while (waitpid(*spooler, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = error;
    }
    return stream;
}

std::FILE* open_printer_host()
{
    printer_slot* slot = nullptr;
    for (printer_slot& candidate : host.printers)
        if (!candidate.stream && !slot)
            slot = &candidate;
    if (!slot) {
        errno = EMFILE;
        return nullptr;
    }

    pid_t spooler = 0;
    std::FILE* stream;
    const char* device = platform.get_env("KAVPRN");
    if (device && *device) {
        int flags;
        char plain_mode[3];
        stdio_mode_flags("w", &flags, plain_mode);
        int handle = open(device, flags, 0666);
        stream = handle < 0 ? nullptr : fdopen(handle, plain_mode);
        if (handle >= 0 && !stream) {
            int error = errno;
            close(handle);
            errno = error;
        }
    } else {
        stream = start_spooler(&spooler);
    }
    if (!stream)
        return nullptr;

    // A spooler (or a printer device) that goes away must not end the
    // program: while a printer is open, writing to it fails with EPIPE
    // instead of raising SIGPIPE.
    if (host.printers_open++ == 0) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &host.saved_broken_pipe);
    }
    *slot = {stream, spooler};
    return stream;
}

// Fails when anything written to the printer was lost, also in an earlier
// write, or when the spooler did not end well.
int close_printer_host(std::FILE* stream)
{
    if (!stream) {
        errno = EBADF;
        return EOF;
    }
    bool lost = std::ferror(stream) != 0;
    int result = std::fclose(stream);
    int error = errno;
    if (result == 0 && lost) {
        result = EOF;
        error = EIO;
    }
    for (printer_slot& slot : host.printers) {
        if (slot.stream != stream)
            continue;
        if (slot.spooler > 0) {
            int status = 0;
            pid_t waited;
            do
                waited = waitpid(slot.spooler, &status, 0);
            while (waited < 0 && errno == EINTR);
            if (result == 0 && (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
                result = EOF;
                error = waited < 0 ? errno : EIO;
            }
        }
        slot = {};
        if (--host.printers_open == 0)
            sigaction(SIGPIPE, &host.saved_broken_pipe, nullptr);
    }
    errno = error;
    return result;
}

int open_handle_host(const char* path)
{
    std::string host_name = host_path(path);
    if (host_name.empty()) {
        errno = ENOENT;
        return -1;
    }
    return open_host_file(find_on_disc(host_name), O_RDONLY | O_CLOEXEC);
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

const char* get_env_host(const char* name) { return std::getenv(name); }

std::time_t read_clock_host() { return std::time(nullptr); }

std::tm local_date_host(std::time_t seconds)
{
    std::tm result{};
    if (!localtime_r(&seconds, &result))
        result = std::tm{};
    return result;
}

char* read_input_host(char* buffer, int size)
{
    if (size <= 0)
        return nullptr;
    return std::fgets(buffer, size, stdin);
}

int input_ended_host() { return std::feof(stdin) || std::ferror(stdin); }

// The printer stays open until the end of the run; the spooler is waited
// for here so that the whole listing has been handed over when the program
// is gone.
void exit_process_host(int status)
{
    for (printer_slot& slot : host.printers)
        if (slot.stream && slot.spooler > 0)
            close_printer_host(slot.stream);
    std::exit(status);
}

}  // namespace

platform_calls default_platform()
{
    return {open_stream_host, close_stream_host, open_printer_host, close_printer_host,
            open_handle_host, read_handle_host,  close_handle_host, get_env_host,
            read_clock_host,  local_date_host,   read_input_host,   input_ended_host,
            exit_process_host};
}

platform_calls platform = default_platform();

void end_process(int status)
{
    platform.exit_process(status);
    std::abort();
}

// Runs of slashes are kept as one, so a drive root and a rest that both
// bring one (C:\/srv/callbook) make a plain host path.
std::string host_path(const char* program_path)
{
    std::string path = program_path ? program_path : "";
    for (char& c : path)
        if (c == '\\')
            c = '/';

    std::string joined;
    if (path.size() >= 2 && path[1] == ':') {
        if (!is_letter(path[0]))
            return {};
        joined = drive_root(path[0]) + "/" + path.substr(2);
    } else if (!path.empty() && path[0] == '/') {
        joined = drive_root('C') + path;
    } else {
        joined = path;
    }

    std::string host_name;
    host_name.reserve(joined.size());
    for (char c : joined)
        if (c != '/' || host_name.empty() || host_name.back() != '/')
            host_name += c;
    return host_name;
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
    flockfile(stream);
    int stored = 0;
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
            int next = getc_unlocked(stream);
            if (next == '\n')
                buffer[stored - 1] = '\n';
            else if (next != EOF)
                ungetc(next, stream);
        } else if (last == ctrl_z) {
            // Short of the limit without a line feed, fgets met the end.
            int next = stored < limit ? EOF : getc_unlocked(stream);
            if (next == EOF)
                --stored;
            else
                ungetc(next, stream);
        }
    }
    funlockfile(stream);
    buffer[stored] = '\0';
    if (stored == 0)
        return -1;
    return stored;
}

namespace {

// A new region for at least size bytes: mapped with a huge page's slack,
// trimmed to an aligned start, and advised for huge pages (a host without
// them backs it with small pages all the same).
lasting_region* new_lasting_region(std::size_t size)
{
    lasting_region* slot = nullptr;
    for (lasting_region& candidate : host.regions)
        if (!slot && !candidate.base)
            slot = &candidate;
    if (!slot)
        return nullptr;
    std::size_t region_size = (size + huge_page_size - 1) / huge_page_size * huge_page_size;
    std::size_t mapped = region_size + huge_page_size;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return nullptr;
    char* start = static_cast<char*>(map);
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    std::size_t head = (huge_page_size - address % huge_page_size) % huge_page_size;
    if (head)
        munmap(start, head);
    if (huge_page_size - head)
        munmap(start + head + region_size, huge_page_size - head);
#ifdef MADV_HUGEPAGE
    madvise(start + head, region_size, MADV_HUGEPAGE);
#endif
    *slot = {start + head, region_size, 0, 0};
    return slot;
}

}  // namespace

void* allocate_lasting(std::size_t size)
{
    // Under the address sanitizer every block comes from malloc, so that a
    // read or write past a key table is still caught.
    if (size < lasting_threshold || address_sanitizer_on)
        return std::malloc(size ? size : 1);
    if (size > SIZE_MAX - 2 * huge_page_size)
        return nullptr;
    std::size_t rounded = (size + lasting_alignment - 1) / lasting_alignment * lasting_alignment;
    lasting_region* region = host.current_region;
    if (!region || region->size - region->used < rounded) {
        region = new_lasting_region(rounded);
        if (!region)
            return std::malloc(size);
        host.current_region = region;
    }
    char* block = region->base + region->used;
    region->used += rounded;
    ++region->blocks;
    return block;
}

void release_lasting(void* block)
{
    char* p = static_cast<char*>(block);
    for (lasting_region& region : host.regions) {
        if (!region.base || p < region.base || p >= region.base + region.size)
            continue;
        if (--region.blocks == 0) {
            munmap(region.base, region.size);
            if (host.current_region == &region)
                host.current_region = nullptr;
            region = {};
        }
        return;
    }
    std::free(block);
}

int seek_stream(std::FILE* stream, long offset) { return std::fseek(stream, offset, SEEK_SET); }

int set_stream_buffer(std::FILE* stream, std::size_t size)
{
    if (!stream || size == 0) {
        errno = EINVAL;
        return -1;
    }
    stream_buffer* slot = nullptr;
    for (stream_buffer& candidate : host.buffers)
        if (candidate.stream == stream)
            slot = &candidate;
    for (stream_buffer& candidate : host.buffers)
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

int last_error() { return errno; }

const char* error_text(int code) { return std::strerror(code); }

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
