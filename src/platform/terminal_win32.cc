// Terminal test for Windows: a stream is on a terminal when it is a console.
#include "platform/terminal.h"

#include <windows.h>
#include <io.h>
#include <stdio.h>

int stream_is_terminal(std::FILE* stream)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
