// kav's searches: the prompts that ask for what the command's words do not
// give, the listing through the pager on kav's one search at a time, and
// the messages of a miss. A fault of the database ends the run with kav's
// fixed message. Each returns the listing's status for the prompt loop: 0,
// or -1 when the user stopped it.
#pragma once

int find_call(const char* text);
int find_name(const char* last_word, const char* first_word, int* index);
int find_state(const char* state_word, const char* city_word, int* index);
int find_zip(const char* word, int* index);
