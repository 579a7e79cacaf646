// The table of the host's calls, the calls that are the same on every host
// (the environment, the clock, error numbers and their texts, the end of
// the process), and the end of the process through the table.
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host.h"

const char* get_env_host(const char* name) { return std::getenv(name); }

std::time_t read_clock_host() { return std::time(nullptr); }

void exit_process_host(int status)
{
    close_printers_at_exit();
    std::exit(status);
}

int last_error() { return errno; }

const char* error_text(int code) { return std::strerror(code); }

platform_calls default_platform()
{
    return {
        .open_stream = open_stream_host,
        .close_stream = close_stream_host,
        .open_printer = open_printer_host,
        .close_printer = close_printer_host,
        .open_handle = open_handle_host,
        .read_handle = read_handle_host,
        .close_handle = close_handle_host,
        .get_env = get_env_host,
        .read_clock = read_clock_host,
        .local_date = local_date_host,
        .read_input = read_input_host,
        .input_ended = input_ended_host,
        .exit_process = exit_process_host,
        .stream_size = stream_size_host,
        .settle_exit = nullptr,
        .pin_folder = pin_folder_host,
        .installed_folder = installed_folder_host,
        .seek_stream = seek_stream_host,
        .open_block_stream = open_block_stream_host,
        .printer_advice = printer_advice_host,
    };
}

platform_calls platform = default_platform();

void end_process(int status)
{
    // Taken out first, so that it runs once even if it ends the process.
    if (int (*settle)(int) = platform.settle_exit) {
        platform.settle_exit = nullptr;
        status = settle(status);
    }
    platform.exit_process(status);
    std::abort();
}
