// The local date and the processors of the process on POSIX hosts.
#include "platform/platform.h"

#include <sched.h>

#include <ctime>
#include <thread>

#include "platform/host.h"

std::tm local_date_host(std::time_t seconds)
{
    std::tm result{};
    if (!localtime_r(&seconds, &result))
        result = std::tm{};
    return result;
}

int usable_processors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    unsigned online = std::thread::hardware_concurrency();
    return online == 0 ? 1 : static_cast<int>(online);
}
