// Whether a standard stream is a terminal: kavbuild shows its progress line
// only there.
#pragma once

#include <cstdio>

// Nonzero when stream is open on a terminal.
int stream_is_terminal(std::FILE* stream);
