// Platform layer for POSIX hosts.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::FILE* open_stream_host(const char* path, const char* mode)
{
    std::string host = host_path(path);
    if (host.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(host.c_str(), mode);
}

int close_stream_host(std::FILE* stream) { return std::fclose(stream); }
std::FILE* open_printer_host() { errno = ENOENT; return nullptr; }
int close_printer_host(std::FILE* stream) { return std::fclose(stream); }
int open_handle_host(const char*) { errno = ENOENT; return -1; }
long read_handle_host(int, void*, unsigned long) { return -1; }
int close_handle_host(int) { return 0; }
const char* get_env_host(const char* name) { return std::getenv(name); }
std::time_t read_clock_host() { return std::time(nullptr); }
std::tm local_date_host(std::time_t seconds)
{
    std::tm result{};
    if (std::tm* t = std::localtime(&seconds))
        result = *t;
    return result;
}
char* read_input_host(char* buffer, int size) { return std::fgets(buffer, size, stdin); }
int input_ended_host() { return std::feof(stdin) || std::ferror(stdin); }
void exit_process_host(int status) { std::exit(status); }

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

std::string host_path(const char* program_path) { return program_path; }

int read_text_line(std::FILE* stream, char* buffer, int size)
{
    if (!std::fgets(buffer, size, stream))
        return -1;
    return static_cast<int>(std::strlen(buffer));
}

int seek_stream(std::FILE* stream, long offset) { return std::fseek(stream, offset, SEEK_SET); }
int last_error() { return errno; }
const char* error_text(int code) { return std::strerror(code); }
