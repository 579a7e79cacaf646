// kavbuild's command line: options, input files, messages and exit status.
#pragma once

#include <cstddef>
#include <string>

#include "builder.h"

// Reads a whole input file (- for standard input) into text: 0, or -1 with
// the reason.
int read_input_file(const std::string& name, std::string& text, std::string& reason);

// How record lines are read.
struct input_options {
    bool keep_case = false;           // letters as written, not upper-cased
    std::string* warnings = nullptr;  // "NAME:LINE: warning: ..." lines are added here
};

// The longest last name a name search reaches, and the longest city.
constexpr std::size_t name_search_reach = 31;
constexpr std::size_t city_search_reach = 99;

// Adds every record line of one input text to the set. Empty lines and
// lines beginning with # are skipped; a CR before a line end and a Ctrl-Z
// at the very end are dropped. Letters are upper-cased (unless keep_case)
// and UTF-8 text written in plain ASCII. 0, or -1 with "NAME:LINE: reason".
int add_input_text(record_set& set, const std::string& name, const std::string& text,
                   std::string& reason, const input_options& options = {});

// Runs kavbuild with its arguments (argv[0] is the program name); the exit
// status: 0 done, 1 refused (the message is on standard error).
int kavbuild_command(int argc, const char* const argv[]);

// The end of a kavbuild run: flushes standard output and standard error and
// hands back the status to end with. Text that could not be written (the
// help, the import's summary, a message) makes a run that would end with 0
// end with 1; a lost standard output is told on standard error.
int finish_standard_streams(int status);
