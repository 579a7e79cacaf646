// Terminal test for POSIX hosts.
#include "platform/terminal.h"

#include <unistd.h>

int stream_is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }
