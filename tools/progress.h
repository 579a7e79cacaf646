// kavbuild's progress line: one line on standard error, rewritten a few
// times a second while a long compile reads and writes, cleared at the end.
// Shown only when standard error is a terminal.
#pragma once

#include <chrono>

struct progress_line {
    bool enabled = false;
    bool shown = false;
    int width = 0;                                   // of the text last shown
    std::chrono::steady_clock::time_point last{};    // when it was last shown
};

// A progress line that is enabled when standard error is a terminal.
progress_line terminal_progress();

// Shows "what: NN% (count unit)" when a quarter second has passed since the
// last showing; done and total in bytes give the per cent.
void show_progress(progress_line& progress, const char* what, long long done, long long total,
                   long count, const char* unit);

// Removes the line, leaving the cursor at the start of an empty line.
void clear_progress(progress_line& progress);
