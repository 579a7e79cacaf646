// kavd: the callbook as an HTTP service for logging programs and scripts.
//   kavd [--listen ADDRESS:PORT] [--db DIR] [--country-file FILE] [--threads N] [--log]
//        [--timeout SECONDS]
#include "kavd.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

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

int read_number(const char* text, long largest, long* value)
{
    if (!text || !*text || std::strlen(text) > 9)
        return 0;
    long number = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        number = number * 10 + (*p - '0');
    }
    if (number > largest)
        return 0;
    *value = number;
    return 1;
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
    if (address.empty() || !read_number(text.c_str() + colon + 1, 65535, &port))
        return 0;
    options.address = address;
    options.port = static_cast<unsigned short>(port);
    return 1;
}

}  // namespace

int read_options(int argc, char** argv, server_options& options, int* status)
{
    int processors = usable_processors();
    options.threads = processors > 64 ? 64 : processors;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needs_value = [&]() {
            if (!value) {
                *status = refuse("option '" + option + "' needs a value");
                return false;
            }
            ++i;
            return true;
        };
        if (option == "-h" || option == "--help") {
            *status = tell(usage_text);
            return 1;
        }
        if (option == "--version") {
            *status = tell("kavd " KAV_VERSION "\n");
            return 1;
        }
        if (option == "--log") {
            options.log = 1;
        } else if (option == "--listen") {
            if (!needs_value())
                return 1;
            if (!read_listen(value, options)) {
                *status = refuse("'" + std::string(value) + "' is not ADDRESS:PORT");
                return 1;
            }
            // Resolved now, so that a name that cannot be is refused before
            // the database is loaded.
            std::string address, reason;
            if (!resolve_host(options.address, address, reason)) {
                *status = refuse("cannot find the address of '" + options.address + "': " + reason);
                return 1;
            }
            options.address = address;
        } else if (option == "--db") {
            if (!needs_value())
                return 1;
            if (!*value) {
                *status = refuse("the database folder is empty");
                return 1;
            }
            std::error_code ec;
            std::filesystem::path folder = std::filesystem::absolute(value, ec);
            options.place.folder = ec ? value : folder.lexically_normal().string();
            while (options.place.folder.size() > 1 && options.place.folder.back() == '/')
                options.place.folder.pop_back();
        } else if (option == "--country-file") {
            if (!needs_value())
                return 1;
            if (!*value) {
                *status = refuse("the country file is empty");
                return 1;
            }
            std::error_code ec;
            std::filesystem::path file = std::filesystem::absolute(value, ec);
            options.place.country_file = ec ? value : file.lexically_normal().string();
        } else if (option == "--threads") {
            if (!needs_value())
                return 1;
            long threads = 0;
            if (!read_number(value, largest_threads, &threads) || threads < 1) {
                *status = refuse("--threads wants a number from 1 to 256");
                return 1;
            }
            options.threads = static_cast<int>(threads);
        } else if (option == "--timeout") {
            if (!needs_value())
                return 1;
            long seconds = 0;
            if (!read_number(value, largest_timeout, &seconds) || seconds < 1) {
                *status = refuse("--timeout wants a number of seconds from 1 to 3600");
                return 1;
            }
            options.timeout_seconds = static_cast<int>(seconds);
        } else {
            *status = refuse("unknown option '" + option + "'");
            return 1;
        }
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
