// Output settings and routing: where the text of found records goes, in
// which layout, with which pausing, and the count of records of a line.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int file_name_size = 256;

// The four ways a record is laid out; one of them is always in use.
enum class record_layout {
    screen,   // four lines a record, with dates and age
    label,    // a mailing label; redirect records are left out
    raw,      // the line as it is stored
    book,     // one line a record
};

struct output_state {
    std::int32_t screen_on = 1;
    std::int32_t pause_on = 1;
    record_layout layout = record_layout::screen;
    std::int32_t page_size = 6;
    std::int32_t any_output = 1;
    std::int32_t file_on = 0;
    std::int32_t printer_on = 0;
    std::FILE* output_stream = nullptr;
    std::FILE* printer_stream = nullptr;
    char output_file_name[file_name_size] = {};
    // Records handed to the formatter during the current command line.
    std::int32_t records_found = 0;
    // Set at the first failed write or flush on a destination since it was
    // opened, so that the failure is reported once.
    int file_failed = 0;
    int printer_failed = 0;
    int screen_failed = 0;    // standard output, for the whole run
    // Some output of the run was lost, on any destination: the run then
    // ends with status 1 instead of 0.
    int output_lost = 0;
};
extern output_state output;

// Writes a finished text to the screen, the output file and the printer, in
// that order, as the settings say. Returns 0.
int route_output(const char* text);

// Flushes standard output and, when a write or flush of it has failed since
// the start (a message or prompt as well as a record), tells it once on
// standard error and marks the output lost.
void check_screen();

// Close the output file and the printer (nothing when closed already). A
// close that loses output (a spooler that ends badly) is told like a failed
// write, unless that destination's failure was told already.
void close_output_file();
void close_printer();

// The end of the run: checks the screen, closes the output file and the
// printer, and hands back the status to end with: 1 instead of 0 when any
// output was lost, any other status as it is.
int settle_output(int status);
