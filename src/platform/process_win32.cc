// The local date and the processors of the process on Windows.
#include "platform/platform.h"

#include <time.h>
#include <windows.h>

#include <bit>
#include <thread>

#include "platform/host.h"

// Converts a time to local calendar fields, all zero when the conversion fails, and counts the
// processors this process may run on, at least 1.
std::tm local_date_host(std::time_t seconds)
{
    std::tm result{};
    if (localtime_s(&result, &seconds) != 0)
        result = std::tm{};
    return result;
}

int usable_processors()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // One bit per allowed processor: 0b1011 gives 3.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask)
        return std::popcount(static_cast<unsigned long long>(process_mask));
    unsigned online = std::thread::hardware_concurrency();
    return online == 0 ? 1 : static_cast<int>(online);
}
