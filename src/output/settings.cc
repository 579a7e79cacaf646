// Output settings and routing: the one record of output switches, the count
// of records of the current command line, and the routing of every record
// text to the screen, the output file and the printer, in that order.
#include "output/settings.h"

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

}  // namespace

int route_output(const char* text)
{
    const std::size_t length = std::strlen(text);

    // A failing screen is not reported: the console is where it would go.
    if (output.screen_on) {
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
    }

    // A failing file or printer is told once on standard error and the
    // other destinations are still written; the menu clears the failure
    // flag when it opens the destination again.
    if (output.file_on && output.output_stream) {
        int code = write_through(output.output_stream, text, length);
        if (code != 0 && !output.file_failed) {
            output.file_failed = 1;
            std::fprintf(stderr, "Error: cannot write to output file <%s> - %s\n",
                         output.output_file_name, failure_text(code));
            std::fflush(stderr);
        }
    }

    if (output.printer_on && output.printer_stream) {
        int code = write_through(output.printer_stream, text, length);
        if (code != 0 && !output.printer_failed) {
            output.printer_failed = 1;
            std::fprintf(stderr, "Error: cannot write to printer - %s\n", failure_text(code));
            std::fflush(stderr);
        }
    }
    return 0;
}
