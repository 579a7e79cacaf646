// Command splitting and dispatch: a command line cut into words at blanks
// (double quotes keep blanks inside a word), then run word by word: a word of
// two or more characters is a callsign, one character a command.
#pragma once

constexpr int word_slots = 128;   // at most 127 words and an empty slot

struct word_list {
    char* slot[word_slots] = {};
    // A position at or past the end reads as an empty slot.
    char* at(int index) const
    {
        return index >= 0 && index < word_slots ? slot[index] : nullptr;
    }
};

// Cuts line (at most 255 characters, changed in place) into words; returns
// how many (0 to capacity - 1).
int split_line(char* line, word_list& words, int capacity);

// Runs the words from left to right; 1 when a quit command was met.
int dispatch_words(word_list& words, int count, int* query_status, const char* env_path,
                   int quiet);

