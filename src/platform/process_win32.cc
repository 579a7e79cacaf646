// The process and clock on Windows: the environment, the system clock and
// local date, error numbers and their texts, and the end of the process.
#include "platform/platform.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"

const char* get_env_host(const char* name) { return std::getenv(name); }

std::time_t read_clock_host() { return std::time(nullptr); }

std::tm local_date_host(std::time_t seconds)
{
    std::tm result{};
    if (localtime_s(&result, &seconds) != 0)
        result = std::tm{};
    return result;
}

void exit_process_host(int status)
{
    close_printers_at_exit();
    std::exit(status);
}

int last_error() { return errno; }

const char* error_text(int code) { return std::strerror(code); }
