// Standard input as a script for the output tests, read the way fgets
// reads it; swapped in with platform.read_input = scripted_input.
#pragma once

#include <cstddef>
#include <string>

inline std::string script;        // what is still to be typed
inline std::size_t script_at = 0;
inline int reads = 0;             // lines asked for, the end of input included

inline char* scripted_input(char* buffer, int size)
{
    ++reads;
    if (script_at >= script.size())
        return nullptr;
    int stored = 0;
    while (stored < size - 1 && script_at < script.size()) {
        char c = script[script_at++];
        buffer[stored++] = c;
        if (c == '\n')
            break;
    }
    buffer[stored] = 0;
    return buffer;
}
