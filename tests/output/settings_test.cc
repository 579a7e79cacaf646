// Output routing: screen, then file, then printer, the same characters to
// each, and a failing file or printer told once on standard error.
#include "output/settings.h"

#include <gtest/gtest.h>
#include "host_support.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "database/files.h"
#include "output/date_fields.h"
#include "platform/platform.h"
#include "program_state.h"

namespace {

// Sends one file descriptor (standard output or error) into a temporary
// file until finish() hands back what was written there.
class capture {
public:
    explicit capture(int fd) : fd_(fd), file_(std::tmpfile())
    {
        std::fflush(nullptr);
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    ~capture()
    {
        if (saved_ >= 0)
            finish();
        std::fclose(file_);
    }
    std::string finish()
    {
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
        return read_all(file_);
    }
    std::FILE* file() { return file_; }
    static std::string read_all(std::FILE* f)
    {
        std::fflush(f);
        std::rewind(f);
        std::string text;
        char chunk[256];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, n);
        return text;
    }

private:
    int fd_;
    std::FILE* file_;
    int saved_ = -1;
};

// Streams that log every block written to them, with what standard output
// held at that moment, to show the order of the destinations.
struct logged_write {
    std::string destination;
    std::string text;
    std::string screen_so_far;
};
std::vector<logged_write> writes;
std::FILE* screen_file = nullptr;

// Streams that log their writes are a glibc facility.
#if !defined(_WIN32)
struct log_cookie {
    const char* name;
};

ssize_t log_write(void* cookie, const char* data, std::size_t size)
{
    std::string screen;
    if (screen_file)
        screen = capture::read_all(screen_file);
    writes.push_back({static_cast<log_cookie*>(cookie)->name, std::string(data, size), screen});
    return static_cast<ssize_t>(size);
}

std::FILE* logging_stream(log_cookie* cookie)
{
    cookie_io_functions_t calls{};
    calls.write = log_write;
    return fopencookie(cookie, "w", calls);
}

#endif

class OutputRouting : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        writes.clear();
        screen_file = nullptr;
    }
    void TearDown() override
    {
        output = {};
        screen_file = nullptr;
    }
};

TEST_F(OutputRouting, ScreenWritesTextLiterally)
{
    capture out(1);
    EXPECT_EQ(route_output("100% sure %s %d %n\n"), 0);
    EXPECT_EQ(out.finish(), "100% sure %s %d %n\n");
}

#if !defined(_WIN32)
TEST_F(OutputRouting, ScreenThenFileThenPrinterWithIdenticalText)
{
    log_cookie file_cookie{"file"};
    log_cookie printer_cookie{"printer"};
    output.file_on = 1;
    output.output_stream = logging_stream(&file_cookie);
    output.printer_on = 1;
    output.printer_stream = logging_stream(&printer_cookie);
    const char* text = "\nW1ABC   JOHN SMITH 50%\n";

    capture out(1);
    screen_file = out.file();
    route_output(text);
    screen_file = nullptr;
    // Both blocks were flushed through before route_output returned.
    const std::size_t flushed = writes.size();
    std::string screen = out.finish();
    std::fclose(output.output_stream);
    std::fclose(output.printer_stream);

    EXPECT_EQ(screen, text);
    EXPECT_EQ(flushed, 2u);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].destination, "file");
    EXPECT_EQ(writes[0].text, text);
    EXPECT_EQ(writes[0].screen_so_far, text);
    EXPECT_EQ(writes[1].destination, "printer");
    EXPECT_EQ(writes[1].text, text);
    EXPECT_EQ(writes[1].screen_so_far, text);
}
#endif

TEST_F(OutputRouting, FileAloneGetsTheWholeText)
{
    std::FILE* file = std::tmpfile();
    output.screen_on = 0;
    output.file_on = 1;
    output.output_stream = file;

    capture out(1);
    route_output("first\n");
    route_output("second 5%\n");
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(capture::read_all(file), "first\nsecond 5%\n");
    std::fclose(file);
}

TEST_F(OutputRouting, WriteFailureIsToldOncePerOpening)
{
    SKIP_ON_WINDOWS("writes to /dev/full");
    std::FILE* full_file = std::fopen("/dev/full", "w");
    std::FILE* full_printer = std::fopen("/dev/full", "w");
    std::FILE* good_printer = std::tmpfile();
    ASSERT_NE(full_file, nullptr);
    ASSERT_NE(full_printer, nullptr);
    std::snprintf(output.output_file_name, file_name_size, "%s", "out.txt");
    output.screen_on = 0;
    output.file_on = 1;
    output.output_stream = full_file;
    output.printer_on = 1;
    output.printer_stream = good_printer;

    const std::string file_error =
        std::string("Error: cannot write to output file <out.txt> - ") + error_text(ENOSPC) + "\n";
    const std::string printer_error =
        std::string("Error: cannot write to printer - ") + error_text(ENOSPC) + "\n";

    capture err(2);
    route_output("one\n");
    route_output("two\n");
    std::string told = err.finish();
    EXPECT_EQ(told, file_error);
    EXPECT_EQ(output.file_failed, 1);
    // The printer is still written after the file failed.
    EXPECT_EQ(capture::read_all(good_printer), "one\ntwo\n");

    // Opening the file again (the menu clears the flag) tells it again;
    // a failing printer is told once as well.
    output.file_failed = 0;
    output.printer_stream = full_printer;
    capture err2(2);
    route_output("three\n");
    route_output("four\n");
    EXPECT_EQ(err2.finish(), file_error + printer_error);

    output = {};
    std::fclose(full_file);
    std::fclose(full_printer);
    std::fclose(good_printer);
}

// A printer whose spooler ends badly is known to have lost its listing only
// when it is closed; that close is told like a failed write, once.
int spooler_failed(std::FILE* stream)
{
    std::fclose(stream);
    errno = EIO;
    return EOF;
}

TEST_F(OutputRouting, ClosingAPrinterThatLostItsListingIsTold)
{
    platform.close_printer = spooler_failed;
    output.printer_on = 1;
    output.printer_stream = std::tmpfile();
    capture err(2);
    close_printer();
    EXPECT_EQ(err.finish(), std::string("Error: cannot write to printer - ") + error_text(EIO) + "\n");
    EXPECT_EQ(output.printer_stream, nullptr);
    EXPECT_EQ(output.printer_on, 0);
    EXPECT_EQ(output.output_lost, 1);

    // Told already at a failed write: not again at the close.
    output.printer_on = 1;
    output.printer_stream = std::tmpfile();
    output.printer_failed = 1;
    capture err2(2);
    close_printer();
    EXPECT_EQ(err2.finish(), "");
    platform = default_platform();
    output = {};
}

// The end of the run: 1 instead of 0 when output was lost; the statuses of
// the fatal ends stay.
TEST_F(OutputRouting, SettledStatus)
{
    struct {
        int status;
        int lost;
        int settled;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 2}, {2, 1, 2}};
    for (auto& c : cases) {
        output = {};
        output.output_lost = c.lost;
        EXPECT_EQ(settle_output(c.status), c.settled) << c.status << " " << c.lost;
    }
    output = {};
}

}  // namespace
