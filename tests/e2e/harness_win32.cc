// End-to-end harness on Windows: CreateProcess with pipes for the three
// standard handles, a thread each to feed standard input and to collect
// the two outputs.
#include "e2e/harness.h"

#include <windows.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {

// One argument quoted the way the C library's start-up code splits them.
std::string quoted(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

bool has_name(const std::vector<std::string>& env, const char* name)
{
    std::string prefix = std::string(name) + "=";
    for (auto& e : env)
        if (e.size() >= prefix.size() && _strnicmp(e.c_str(), prefix.c_str(), prefix.size()) == 0)
            return true;
    return false;
}

void collect(HANDLE from, std::string* into)
{
    char buffer[65536];
    DWORD got;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0)
        into->append(buffer, got);
}

}  // namespace

run_result run_program(const std::string& program, const run_options& options)
{
    // The child gets the given variables, PATH and TZ as on every host, and
    // the few that Windows itself needs to run a program and make
    // temporary files.
    // A PATH that a test gives (one without a spooler on POSIX hosts) keeps
    // the system's folders, without which no program starts.
    std::vector<std::string> env_text = options.env;
    const char* system_root = std::getenv("SystemRoot");
    for (auto& e : env_text)
        if (system_root && _strnicmp(e.c_str(), "PATH=", 5) == 0)
            e += std::string(";") + system_root + "\\system32;" + system_root;
    for (const char* name : {"PATH", "SystemRoot", "windir", "TEMP", "TMP"}) {
        const char* value = std::getenv(name);
        if (value && !has_name(env_text, name))
            env_text.push_back(std::string(name) + "=" + value);
    }
    if (!has_name(env_text, "TZ"))
        env_text.push_back("TZ=UTC");
    std::string block;
    for (auto& e : env_text)
        block += e + '\0';
    block += '\0';

    std::string command_line = quoted(program);
    for (auto& a : options.args)
        command_line += " " + quoted(a);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
        !CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !CreatePipe(&err_read, &err_write, &inherit, 0))
        return {};
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.close_input ? nullptr : in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process = {};
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    // Wine now and then fails a start with an internal error when many
    // programs start one after the other; such a start is tried again.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(200);
        started = CreateProcessA(
            nullptr, line.data(), nullptr, nullptr, TRUE, 0, block.data(),
            options.directory.empty() ? nullptr : options.directory.c_str(), &startup, &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    CloseHandle(in_read);
    CloseHandle(out_write);
    CloseHandle(err_write);
    run_result result;
    if (!started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        CloseHandle(err_read);
        ADD_FAILURE() << program << " could not be started: " << GetLastError();
        return result;
    }

    std::thread feed([&] {
        std::size_t written = 0;
        while (written < options.input.size()) {
            DWORD count = 0;
            if (!WriteFile(in_write, options.input.data() + written,
                           static_cast<DWORD>(options.input.size() - written), &count, nullptr))
                break;
            written += count;
        }
        CloseHandle(in_write);
    });
    std::thread out_reader(collect, out_read, &result.out);
    std::thread err_reader(collect, err_read, &result.err);

    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout_seconds) * 1000) !=
        WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 137);
        WaitForSingleObject(process.hProcess, INFINITE);
        ADD_FAILURE() << program << " did not end within " << options.timeout_seconds << " s";
    }
    feed.join();
    out_reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    result.status = static_cast<int>(status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return result;
}
