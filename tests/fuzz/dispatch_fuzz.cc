// Fuzz target: the whole program on the fixture database, fed command lines
// from the fuzz data: splitting, dispatch, every query, the pager, the menu
// and the help display, in the three run modes.
//
// Data: one selector byte, then lines. Selector bits 0-1 pick the run mode
// (0 interactive, 1 "-", 2 and 3 one-shot with the words of the first line
// as the program's arguments); bit 2 makes the next line the start-up file;
// bit 3 sets KAVPATH to a relative directory, where no help file is found.
// Everything after that is standard input.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "shell/startup.h"

namespace {

struct run_setup {
    bool kavpath = false;
    std::string startup_text;
    bool has_startup = false;
};
run_setup setup;

const char* fuzz_env(const char* name)
{
    static std::string absent;
    if (std::strcmp(name, "KAV_DRIVE_C") == 0)
        return fixture_root().c_str();
    if (std::strncmp(name, "KAV_DRIVE_", 10) == 0) {
        absent = fixture_root() + "/absent";
        return absent.c_str();
    }
    if (std::strcmp(name, "KAVPATH") == 0)
        return setup.kavpath ? "callbk" : nullptr;
    return nullptr;
}

bool ends_with_any_case(const char* text, const char* end)
{
    std::size_t n = std::strlen(text);
    std::size_t m = std::strlen(end);
    if (n < m)
        return false;
    for (std::size_t i = 0; i < m; ++i) {
        char a = text[n - m + i];
        char b = end[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Reads go to the fixture (or the start-up text); relative names, which
// would read the fuzzer's own folder, are not found. Writes go to the null
// device, so no output file of the data is ever made.
std::FILE* fuzz_open_stream(const char* path, const char* mode)
{
    if (mode[0] != 'r' || std::strchr(mode, '+')) {
        if (host_path(path).empty()) {
            errno = ENOENT;
            return nullptr;
        }
        return null_stream(mode);
    }
    if (ends_with_any_case(path, "kav.ini")) {
        if (!setup.has_startup) {
            errno = ENOENT;
            return nullptr;
        }
        setup.has_startup = false;   // the first path tried is the one found
        return stream_of_bytes(reinterpret_cast<const std::uint8_t*>(setup.startup_text.data()),
                               setup.startup_text.size());
    }
    bool rooted = path[0] == '\\' || path[0] == '/' || (path[0] && path[1] == ':');
    if (!rooted) {
        errno = ENOENT;
        return nullptr;
    }
    return default_platform().open_stream(path, mode);
}

std::FILE* fuzz_open_printer() { return null_stream("w"); }
int fuzz_close_printer(std::FILE* stream) { return std::fclose(stream); }

// The first line of text (without its line feed), and the rest after it.
std::string take_line(const std::uint8_t*& data, std::size_t& size)
{
    std::size_t n = 0;
    while (n < size && data[n] != '\n')
        ++n;
    std::string line(reinterpret_cast<const char*>(data), n);
    std::size_t used = n < size ? n + 1 : n;
    data += used;
    size -= used;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silence_stdout();
    fixture_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int selector = data[0];
    ++data;
    --size;

    setup = {};
    setup.kavpath = (selector & 8) != 0;
    if (selector & 4) {
        setup.startup_text = take_line(data, size);
        setup.has_startup = true;
    }

    std::vector<std::string> words;
    std::vector<char*> argv;
    std::string program = "kav";
    argv.push_back(program.data());
    switch (selector & 3) {
    case 0:
        break;
    case 1:
        words.push_back("-");
        break;
    default: {
        std::string line = take_line(data, size);
        for (std::size_t at = 0; at < line.size();) {
            std::size_t end = line.find(' ', at);
            if (end == std::string::npos)
                end = line.size();
            if (end > at)
                words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        break;
    }
    }
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    use_fuzz_platform();
    platform.get_env = fuzz_env;
    platform.open_stream = fuzz_open_stream;
    platform.open_printer = fuzz_open_printer;
    platform.close_printer = fuzz_close_printer;
    set_fuzz_input(data, size);

    int status = -1;
    try {
        kav_main(static_cast<int>(argv.size()) - 1, argv.data());
    } catch (const fuzz_exit& e) {
        status = e.status;
    }
    reset_program_state();
    // With an intact database a run ends with 0, or 2 at the end of input
    // at the help display's pause; 1 would be a fatal error that the
    // fixture cannot cause.
    if (status != 0 && status != 2)
        __builtin_trap();
    return 0;
}
