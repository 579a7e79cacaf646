// Locks held for a long task on POSIX hosts: flock(2) on a file of its own
// or on a folder, which the system lets go of when the process ends,
// however it ends.
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

int lock_file(const char* path, bool wait, lock_handle& handle)
{
    int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0 && errno == EISDIR)
        descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    for (;;) {
        if (flock(descriptor, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
            handle = descriptor;
            return 0;
        }
        if (errno == EINTR)
            continue;
        int code = errno;
        close(descriptor);
        errno = code;
        return code == EWOULDBLOCK ? 1 : -1;
    }
}

void unlock_file(lock_handle handle)
{
    if (handle >= 0)
        close(static_cast<int>(handle));
}

long process_number()
{
    return static_cast<long>(getpid());
}

bool process_running(long number)
{
    if (number <= 0 || static_cast<long>(static_cast<pid_t>(number)) != number)
        return false;
    return kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM;
}
