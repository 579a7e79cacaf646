// Record formats: the line in the line buffer turned into the screen,
// callbook, mailing label or raw layout and handed to the output routing.
#pragma once

constexpr int record_text_size = 1024;
constexpr int composed_size = 128;

// Counts the record and, unless count_only or no output is on, writes it.
void format_record(int count_only);
