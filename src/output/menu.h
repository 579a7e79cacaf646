// Output setup menu: one setting changed per call, from words or from the
// numbered list and its prompts.
#pragma once

constexpr int menu_answer_size = 256;   // one answer line of at most 255 characters

// 1 when the dispatcher is to drop the rest of the command line.
int setup_menu(const char* item_word, const char* value_word, int* index, int quiet);
void show_settings();
