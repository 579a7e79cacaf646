// kavd: the callbook as an HTTP service for logging programs and scripts.
//   kavd [--listen ADDRESS:PORT] [--db DIR] [--country-file FILE] [--threads N] [--log]
//        [--timeout SECONDS]
#include "kavd.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "command_line.h"
#include "platform/platform.h"

namespace {

constexpr int usage_status = 2;
constexpr int largest_threads = 256;
constexpr int largest_timeout = 3600;

constexpr const char* usage_text =
    "Usage: kavd [--listen ADDRESS:PORT] [--db DIR] [--country-file FILE] [--threads N] [--log]\n"
    "            [--timeout SECONDS]\n"
    "Answers callbook lookups over HTTP from the database that kav reads.\n"
    "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:7373; port 0 picks a free one;\n"
    "                         a host name is resolved at start)\n"
    "  --db DIR               the database folder (default: KAVPATH and the drives, as kav)\n"
    "  --country-file FILE    the country file cty.dat, with its cty.csv beside it (default:\n"
    "                         /usr/share/hamradio-files/cty.dat, when installed)\n"
    "  --threads N            worker threads (default: one for each processor kavd may use)\n"
    "  --log                  one line on standard error for every request\n"
    "  --timeout SECONDS      time limit on a client's request and answer (default 10)\n"
    "  -h, --help             this text;  --version  the version\n"
    "Paths: /v1/call/CALL  /v1/name?last=&first=  /v1/location?state=&city=  /v1/zip/ZIP\n"
    "       /v1/grid/LOCATOR  /v1/health; limit (1 to 1000, default 100) and offset page\n"
    "       a listing. For logging programs: /CALL/json and /CALL/xml (the public US\n"
    "       callbook), /CALL/json/APP and /CALL/xml/APP, also under /v1/ (the free\n"
    "       US callbook), /xml.php by GET or POST (the European callbook's XML).\n"
    "       /v1/entity/CALL, /dxcc.php?callsign=CALL and /dxcc_json.php?callsign=CALL\n"
    "       tell the DXCC entity of any callsign from the country file.\n"
    "       / is a search page for a browser (/?q=W1AW).\n"
    "With the zip-point file that kavbuild --zip-points writes, records carry the\n"
    "approximate location of their zip code and its grid square.\n"
    "A database that a build replaces is loaded by itself within a few seconds;\n"
    "SIGHUP reloads the database and the country file; SIGINT and SIGTERM stop kavd.\n";

int refuse(const std::string& message)
{
    std::fprintf(stderr, "kavd: %s\n%s", message.c_str(),
                 "Try 'kavd --help' for more information.\n");
    std::fflush(stderr);
    return usage_status;
}

// Writes text on standard output: 0, or 1 when it could not be written.
int tell(const char* text)
{
    int failed = std::fputs(text, stdout) < 0;
    failed |= std::fflush(stdout) != 0;
    return failed;
}

// A number of at most nine digits, from lowest to highest.
int read_number(const char* text, long lowest, long largest, long* value)
{
    return std::strlen(text) <= 9 && read_decimal(text, lowest, largest, *value);
}

// The address that a host name of --listen stands for: the first that the
// resolver gives (its preferred one), as text; 0 with the resolver's reason
// when the name has none.
int resolve_host(const std::string& host, std::string& address, std::string& reason)
{
    namespace net = boost::asio;
    boost::system::error_code ec;
    net::ip::make_address(host, ec);
    if (!ec) {
        address = host;
        return 1;
    }
    net::io_context context;
    net::ip::tcp::resolver resolver(context);
    auto found = resolver.resolve(host, "0", net::ip::tcp::resolver::numeric_service |
                                                 net::ip::tcp::resolver::address_configured,
                                  ec);
    if (ec || found.empty()) {
        reason = ec ? ec.message() : "it has no address";
        return 0;
    }
    address = found.begin()->endpoint().address().to_string();
    return 1;
}

int read_listen(const std::string& text, server_options& options)
{
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return 0;
    std::string address = text.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    long port = 0;
    if (address.empty() || !read_number(text.c_str() + colon + 1, 0, 65535, &port))
        return 0;
    options.address = address;
    options.port = static_cast<unsigned short>(port);
    return 1;
}

// The options as they are read, and the status to end with when one of
// them ends the run (--help, --version).
struct kavd_reading {
    server_options& options;
    int status = 0;
};

kavd_reading& reading_of(void* target) { return *static_cast<kavd_reading*>(target); }

option_answer take_help(void* target, const char*, std::string&)
{
    reading_of(target).status = tell(usage_text);
    return option_answer::ended;
}

option_answer take_version(void* target, const char*, std::string&)
{
    reading_of(target).status = tell("kavd " KAV_VERSION "\n");
    return option_answer::ended;
}

option_answer take_log(void* target, const char*, std::string&)
{
    reading_of(target).options.log = 1;
    return option_answer::taken;
}

option_answer take_listen(void* target, const char* value, std::string& refusal)
{
    server_options& options = reading_of(target).options;
    if (!read_listen(value, options)) {
        refusal = "'" + std::string(value) + "' is not ADDRESS:PORT";
        return option_answer::refused;
    }
    // Resolved now, so that a name that cannot be is refused before the
    // database is loaded.
    std::string address, reason;
    if (!resolve_host(options.address, address, reason)) {
        refusal = "cannot find the address of '" + options.address + "': " + reason;
        return option_answer::refused;
    }
    options.address = address;
    return option_answer::taken;
}

option_answer take_db(void* target, const char* value, std::string& refusal)
{
    if (!*value) {
        refusal = "the database folder is empty";
        return option_answer::refused;
    }
    reading_of(target).options.place.folder = absolute_path(value, true);
    return option_answer::taken;
}

option_answer take_country_file(void* target, const char* value, std::string& refusal)
{
    if (!*value) {
        refusal = "the country file is empty";
        return option_answer::refused;
    }
    reading_of(target).options.place.country_file = absolute_path(value, false);
    return option_answer::taken;
}

option_answer take_threads(void* target, const char* value, std::string& refusal)
{
    long threads = 0;
    if (!read_number(value, 1, largest_threads, &threads)) {
        refusal = "--threads wants a number from 1 to 256";
        return option_answer::refused;
    }
    reading_of(target).options.threads = static_cast<int>(threads);
    return option_answer::taken;
}

option_answer take_timeout(void* target, const char* value, std::string& refusal)
{
    long seconds = 0;
    if (!read_number(value, 1, largest_timeout, &seconds)) {
        refusal = "--timeout wants a number of seconds from 1 to 3600";
        return option_answer::refused;
    }
    reading_of(target).options.timeout_seconds = static_cast<int>(seconds);
    return option_answer::taken;
}

constexpr option_row kavd_options[] = {
    {.word = "--help", .other_word = "-h", .take = take_help},
    {.word = "--version", .take = take_version},
    {.word = "--log", .take = take_log},
    {.word = "--listen", .takes_value = true, .take = take_listen},
    {.word = "--db", .takes_value = true, .take = take_db},
    {.word = "--country-file", .takes_value = true, .take = take_country_file},
    {.word = "--threads", .takes_value = true, .take = take_threads},
    {.word = "--timeout", .takes_value = true, .take = take_timeout},
};

}  // namespace

int read_options(int argc, char** argv, server_options& options, int* status)
{
    int processors = usable_processors();
    options.threads = processors > 64 ? 64 : processors;
    kavd_reading reading{options};
    std::vector<std::string> operands;
    std::string refusal;
    command_line_result read = read_command_line(argc, argv, kavd_options, std::size(kavd_options),
                                                 &reading, operands, false, refusal);
    if (read == command_line_result::refused) {
        *status = refuse(refusal);
        return 1;
    }
    if (read == command_line_result::ended) {
        *status = reading.status;
        return 1;
    }
    return 0;
}

int kavd_main(int argc, char** argv)
{
    open_standard_handles();
    server_options options;
    int status = 0;
    if (read_options(argc, argv, options, &status) != 0)
        return status;
    return run_server(options);
}
