// The local date on POSIX hosts.
#include "platform/platform.h"

#include <ctime>

#include "platform/host.h"

std::tm local_date_host(std::time_t seconds)
{
    std::tm result{};
    if (!localtime_r(&seconds, &result))
        result = std::tm{};
    return result;
}
