// End-to-end harness on POSIX hosts: fork, exec, feed standard input,
// collect both outputs.
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Starts a program in a child process joined to the test by three pipes, one for each standard
// stream. run_program prepares the environment and arguments before the fork, so the child has
// only to move descriptors, change folder and call execve. The parent then serves the input and
// both outputs from one poll loop until both outputs end or the deadline passes, and takes the
// exit status last.
void close_pair(int fds[2])
{
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace

run_result run_program(const std::string& program, const run_options& options)
{
    int in[2], out[2], err[2];
    // Without pipes nothing is started, and the result keeps its default status of -1, which no
    // ended program gives.
    if (::pipe(in) || ::pipe(out) || ::pipe(err))
        return {};
    std::vector<std::string> env_text = options.env;
    const char* path = std::getenv("PATH");
    bool has_path = false, has_tz = false;
    // A caller's own PATH or TZ wins over the defaults. The match is at the start of the entry
    // only, so KAVPATH=db does not count as PATH.
    for (auto& e : env_text) {
        has_path |= e.rfind("PATH=", 0) == 0;
        has_tz |= e.rfind("TZ=", 0) == 0;
    }
    if (!has_path)
        env_text.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    if (!has_tz)
        env_text.push_back("TZ=UTC");
    // The sanitizers' settings of a sanitized build reach the program too,
    // so that a report in it ends it with the status they name and is
    // written where the check looks for reports.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const std::string prefix = std::string(name) + "=";
        bool given = false;
        for (auto& e : env_text)
            given |= e.rfind(prefix, 0) == 0;
        if (const char* value = std::getenv(name); value && !given)
            env_text.push_back(prefix + value);
    }
    // Both arrays point into strings owned by program, options.args and env_text, so env_text must
    // not change once envp is filled.
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : options.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env_text)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        if (options.close_input)
            ::close(0);
        else
            ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The originals must go after dup2: a child still holding the write end of its own input
        // would never see end of file.
        close_pair(in);
        close_pair(out);
        close_pair(err);
        if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);

    run_result result;
    std::size_t written = 0;
    int to_child = in[1];
    if (options.input.empty()) {
        ::close(to_child);
        to_child = -1;
    }
    // One deadline covers the whole run; output that keeps coming does not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open)
            fds[n++] = {out[0], POLLIN, 0};
        if (err_open)
            fds[n++] = {err[0], POLLIN, 0};
        if (to_child >= 0)
            fds[n++] = {to_child, POLLOUT, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << program << " did not end within " << options.timeout_seconds << " s";
            break;
        }
        // After EINTR or a timeout each revents is still 0, so the round does nothing and the time
        // left is worked out again.
        if (::poll(fds, n, left) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            // A hangup or error also sets revents, and the read or write below then finds the end.
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == to_child) {
                ssize_t w = ::write(to_child, options.input.data() + written,
                                    options.input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                // With SIGPIPE ignored, a program that stops reading makes write fail; the rest of
                // the input is dropped while its output is still collected.
                if (w < 0 || written == options.input.size()) {
                    ::close(to_child);
                    to_child = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            bool is_out = fds[i].fd == out[0];
            if (r <= 0) {
                (is_out ? out_open : err_open) = false;
                continue;
            }
            (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
        }
    }
    if (to_child >= 0)
        ::close(to_child);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit with 2 gives 2; a kill at the deadline, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

