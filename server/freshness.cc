// Freshness: HTTP dates written and read with the C library in UTC. kavd
// never sets a locale, so the names of days and months are the C locale's
// English ones that HTTP dates use.
#include "freshness.h"

#include <time.h>

namespace {

// The three forms an HTTP date may take, the current one first.
constexpr const char* http_date_forms[] = {
    "%a, %d %b %Y %H:%M:%S GMT",   // Sun, 06 Nov 1994 08:49:37 GMT
    "%A, %d-%b-%y %H:%M:%S GMT",   // Sunday, 06-Nov-94 08:49:37 GMT
    "%a %b %e %H:%M:%S %Y",        // Sun Nov  6 08:49:37 1994
};

std::tm utc_of(std::time_t when)
{
    std::tm parts{};
    gmtime_r(&when, &parts);
    return parts;
}

}  // namespace

std::string iso_time(std::time_t when)
{
    std::tm parts = utc_of(when);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
}

int read_http_date(std::string_view text, std::time_t* when)
{
    std::string copy(text);
    for (const char* form : http_date_forms) {
        std::tm parts{};
        const char* end = strptime(copy.c_str(), form, &parts);
        if (end && *end == '\0') {
            std::time_t read = timegm(&parts);
            if (read == static_cast<std::time_t>(-1))
                return 0;
            *when = read;
            return 1;
        }
    }
    return 0;
}

void add_freshness(answer& reply, std::time_t written, std::string_view if_modified_since,
                   bool get)
{
    if (written > 0)
        reply.last_modified = written;
    if (!get)
        return;
    reply.open_origin = true;
    std::time_t since = 0;
    if (reply.status == 200 && reply.from_database && written > 0 && !if_modified_since.empty() &&
        read_http_date(if_modified_since, &since) && written <= since) {
        reply.status = 304;
        reply.body.clear();
    }
}
