// What the tests need of the host beyond the standard library: a fresh
// temporary folder, descriptor copies for capturing standard output, and
// whether the tests run on Windows, where a few cases about POSIX hosts
// (spooler command, faketime, /dev/full, permission bits) do not apply.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#if defined(_WIN32)
constexpr bool host_is_windows = true;
#else
constexpr bool host_is_windows = false;
#endif

// Skips the rest of a test on Windows, saying why.
#define SKIP_ON_WINDOWS(reason)                          \
    do {                                                 \
        if (host_is_windows)                             \
            GTEST_SKIP() << "POSIX hosts only: " reason; \
    } while (0)

// Text as the host writes it to a text file: Windows gives each line feed a
// carriage return.
inline std::string host_text(const std::string& text)
{
    if (!host_is_windows)
        return text;
    std::string converted;
    for (char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

// Runs a program with arguments (words[0] is the program), its output
// dropped on POSIX hosts; the program's exit status, or nonzero when it
// could not be run.
inline int run_words(const std::vector<std::string>& words)
{
#if defined(_WIN32)
    std::vector<std::string> quoted;
    for (const std::string& word : words)
        quoted.push_back("\"" + word + "\"");
    std::vector<const char*> argv;
    for (const std::string& word : quoted)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    return static_cast<int>(_spawnv(_P_WAIT, words[0].c_str(), argv.data()));
#else
    std::string command;
    for (const std::string& word : words)
        command += "'" + word + "' ";
    command += ">/dev/null 2>&1";
    return std::system(command.c_str());
#endif
}

// The environment that makes kav take its database from a host folder:
// KAVPATH on POSIX hosts, where drive C is the host root; on Windows the
// folder's drive in KAVDRV and the path on it in KAVPATH.
inline std::vector<std::string> database_folder_env(const std::string& folder)
{
    if (host_is_windows && folder.size() > 2 && folder[1] == ':')
        return {std::string("KAVDRV=") + folder[0], "KAVPATH=" + folder.substr(2)};
    return {"KAVPATH=" + folder};
}

// Sets or removes a variable of the test's own environment.
inline void set_env(const char* name, const char* value)
{
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name)
{
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// A new folder named prefix and six random letters under the system's
// temporary folder; empty when none could be made.
inline std::string make_temp_folder(const char* prefix)
{
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> letter(0, 25);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += static_cast<char>('a' + letter(random));
        std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        std::error_code error;
        if (std::filesystem::create_directory(folder, error))
            return folder.string();
    }
    return {};
}
