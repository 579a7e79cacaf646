// The printer on POSIX hosts: the file or device named by KAVPRN, else a
// pipe to the spooler lpr, found on PATH and started without a shell.
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"

extern char** environ;

namespace {

constexpr char spooler_name[] = "lpr";

struct printer_slot {
    std::FILE* stream;     // null when the slot is free
    pid_t spooler;         // 0 for a printer file named by KAVPRN
};

struct printer_state {
    printer_slot printers[max_printers];
    int printers_open;
    struct sigaction saved_broken_pipe;   // SIGPIPE as it was before the first printer
};
printer_state printer;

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

}  // namespace

std::FILE* open_printer_host()
{
    printer_slot* slot = free_printer_slot(printer.printers);
    if (!slot)
        return nullptr;

    pid_t spooler = 0;
    std::FILE* stream;
    const char* device = platform.get_env("KAVPRN");
    if (device && *device)
        stream = open_host_stream(device, "w");
    else
        stream = start_spooler(&spooler);
    if (!stream)
        return nullptr;

    // A spooler (or a printer device) that goes away must not end the
    // program: while a printer is open, writing to it fails with EPIPE
    // instead of raising SIGPIPE.
    if (printer.printers_open++ == 0) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &printer.saved_broken_pipe);
    }
    *slot = {stream, spooler};
    return stream;
}

const char* printer_advice_host(int error)
{
    const char* device = platform.get_env("KAVPRN");
    if (error != ENOENT || (device && *device))
        return nullptr;
    int saved = errno;
    bool spooler_found = !find_program(spooler_name).empty();
    errno = saved;
    if (spooler_found)
        return nullptr;
    return "No printer: install lpr, or set KAVPRN to the file or device to print to "
           "(KAVPRN=/tmp/print.txt).";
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
    for (printer_slot& slot : printer.printers) {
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
        if (--printer.printers_open == 0)
            sigaction(SIGPIPE, &printer.saved_broken_pipe, nullptr);
    }
    errno = error;
    return result;
}

// The printer stays open until the end of the run; the spooler is waited
// for here so that the whole listing has been handed over when the program
// is gone.
void close_printers_at_exit()
{
    for (printer_slot& slot : printer.printers)
        if (slot.stream && slot.spooler > 0)
            close_printer_host(slot.stream);
}
