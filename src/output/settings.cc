// Output settings and routing: the one record of output switches, the count
// of records of the current command line, and the routing of every record
// text to the screen, the output file and the printer, in that order.
#include "output/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

output_state output;

namespace {

// Writes the whole text in one block and flushes it through. Returns 0 when
// both worked, else the system error number of the first failure.
int write_through(std::FILE* stream, const char* text, std::size_t length)
{
    if (std::fwrite(text, 1, length, stream) != length) {
        int code = last_error();
        std::fflush(stream);
        return code != 0 ? code : -1;
    }
    if (std::fflush(stream) != 0) {
        int code = last_error();
        return code != 0 ? code : -1;
    }
    return 0;
}

const char* failure_text(int code)
{
    return code > 0 ? error_text(code) : "write failed";
}

void screen_failed(int code)
{
    output.output_lost = 1;
    if (output.screen_failed)
        return;
    output.screen_failed = 1;
    std::fprintf(stderr, "Error: cannot write to standard output - %s\n", failure_text(code));
    std::fflush(stderr);
}

void file_failed(int code)
{
    output.output_lost = 1;
    if (output.file_failed)
        return;
    output.file_failed = 1;
    std::fprintf(stderr, "Error: cannot write to output file <%s> - %s\n", output.output_file_name,
                 failure_text(code));
    std::fflush(stderr);
}

void printer_failed(int code)
{
    output.output_lost = 1;
    if (output.printer_failed)
        return;
    output.printer_failed = 1;
    std::fprintf(stderr, "Error: cannot write to printer - %s\n", failure_text(code));
    std::fflush(stderr);
}

}  // namespace

int route_output(const char* text)
{
    const std::size_t length = std::strlen(text);

    // A failing destination is told once on standard error and the others
    // are still written; the menu clears the file's and the printer's flag
    // when it opens them again. Whatever failed, the run ends with status 1.
    if (output.screen_on) {
        int code = write_through(stdout, text, length);
        if (code != 0)
            screen_failed(code);
    }

    if (output.file_on && output.output_stream) {
        int code = write_through(output.output_stream, text, length);
        if (code != 0)
            file_failed(code);
    }

    if (output.printer_on && output.printer_stream) {
        int code = write_through(output.printer_stream, text, length);
        if (code != 0)
            printer_failed(code);
    }
    return 0;
}

// Standard output is unbuffered, so a failed write has already set its
// error flag; the error number is that of the latest failure, which is the
// write's when this runs right after it.
void check_screen()
{
    int flushed = std::fflush(stdout);
    int code = last_error();
    if (flushed != 0 || std::ferror(stdout))
        screen_failed(code);
}

void close_output_file()
{
    if (output.output_stream && platform.close_stream(output.output_stream) != 0)
        file_failed(last_error());
    output.output_stream = nullptr;
    output.file_on = 0;
}

void close_printer()
{
    if (output.printer_stream && platform.close_printer(output.printer_stream) != 0)
        printer_failed(last_error());
    output.printer_stream = nullptr;
    output.printer_on = 0;
}

int settle_output(int status)
{
    check_screen();
    close_output_file();
    close_printer();
    return status == 0 && output.output_lost ? 1 : status;
}
