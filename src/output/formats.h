// Record formats: a record line turned into the screen, callbook, mailing
// label or raw layout and handed to the output routing.
#pragma once

constexpr int record_text_size = 1024;
constexpr int composed_size = 128;

// Counts the record and, unless count_only or no output is on, writes the
// line (as read, line feed and all; split in place) in the selected layout.
void format_record(char* line, int count_only);
