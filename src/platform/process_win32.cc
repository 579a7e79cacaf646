// The local date on Windows.
#include "platform/platform.h"

#include <time.h>

#include "platform/host.h"

std::tm local_date_host(std::time_t seconds)
{
    std::tm result{};
    if (localtime_s(&result, &seconds) != 0)
        result = std::tm{};
    return result;
}
