// Locks held for a long task on Windows: a named mutex of the session for
// each path, so that a folder needs no lock file of its own; the system
// lets go of it when the process ends, however it ends, and the next
// holder takes it over.
#include "platform/platform.h"

#include <windows.h>
#include <process.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "text.h"

int lock_file(const char* path, bool wait, lock_handle& handle)
{
    // The path in any case, any slash, as one name of bounded length.
    std::uint64_t hash = 1469598103934665603ull;
    for (const char* p = path; *p; ++p) {
        char c = *p == '\\' ? '/' : lower_char(*p);
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Local\\kavbuild-lock-%016llx",
                  static_cast<unsigned long long>(hash));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) {
        errno = EACCES;
        return -1;
    }
    DWORD r = WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
        handle = reinterpret_cast<lock_handle>(mutex);
        return 0;
    }
    CloseHandle(mutex);
    if (r == WAIT_TIMEOUT)
        return 1;
    errno = EACCES;
    return -1;
}

void unlock_file(lock_handle handle)
{
    if (handle < 0)
        return;
    HANDLE mutex = reinterpret_cast<HANDLE>(handle);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

long process_number()
{
    return static_cast<long>(_getpid());
}

bool process_running(long number)
{
    if (number <= 0)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(number));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
