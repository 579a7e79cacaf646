// Help display: the help file a page of 22 lines at a time, or a built-in
// summary when no help file is found.
#pragma once

constexpr int help_page_lines = 22;

void show_help(const char* env_path);
