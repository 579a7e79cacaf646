// Start-up and the prompt loop: the program's entry, the start-up file
// replay, the run mode chosen from the command-line words, and the loop that
// reads, dispatches and reports one command line at a time.
#pragma once

#include <string>

#include "shell/dispatch.h"

constexpr int command_line_size = 256;

struct shell_state {
    char command_line[command_line_size] = {};
    word_list words;
    const char* env_path = nullptr;   // KAVPATH (or --db's folder), null when unset
    std::string named_folder;         // the folder --db names (L:\folder), or empty
    char drive_letter = 0;            // first character of KAVDRV, or 0
    int query_status = 0;
    int one_shot = 0;
    int standard_input = 0;
};
extern shell_state shell;

void print_banner();

// The whole program; it ends the process and never returns (the fuzz
// build leaves it by unwinding from platform.exit_process).
int kav_main(int argc, char** argv);
