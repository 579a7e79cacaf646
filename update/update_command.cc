// kavupdate: one run fetches every published archive it is set to follow
// into the cache folder (each a conditional request when it is cached),
// and, when something is new, builds the database folder from the newest
// weekly archive and every daily one published after it, in order, as
// kavbuild --uls, --uls-update and --ised do. The database that is
// serving stays as it was unless every source came and the build succeeded.
#include "update_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "archive_check.h"
#include "builder.h"
#include "command.h"
#include "command_line.h"
#include "fetch.h"
#include "plan.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "swap.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

constexpr char default_uls_url[] = "https://data.fcc.gov/download/pub/uls/complete/";
constexpr char default_uls_daily_url[] = "https://data.fcc.gov/download/pub/uls/daily/";
constexpr char default_ised_url[] = "https://apc-cap.ic.gc.ca/datafiles/";
constexpr char weekly_name[] = "l_amat.zip";
constexpr char ised_name[] = "amateur_delim.zip";
// In the cache folder: what the last build was made of, and the lock.
constexpr char last_build_name[] = "last-build";
constexpr char cache_lock_name[] = ".kavupdate-lock";

constexpr char help_text[] =
    "Usage: kavupdate -o DIR [OPTION]...\n"
    "       kavupdate --seed FILE -o DIR\n"
    "Fetches the public US licence archives (the weekly l_amat.zip and the daily\n"
    "l_am_sun.zip .. l_am_sat.zip) and the Canadian amateur_delim.zip into a cache\n"
    "folder, and builds the callbook database DIR from the newest weekly archive\n"
    "and every daily one published after it, in order, when something is new.\n"
    "The database in DIR stays as it was unless every archive came whole and the\n"
    "build succeeded.\n"
    "\n"
    "  -o DIR                 the database folder to keep current\n"
    "  --cache DIR            the cache folder (default: DIR.cache beside the database)\n"
    "  --uls-url URL          the folder of the weekly archive\n"
    "                         (default https://data.fcc.gov/download/pub/uls/complete/)\n"
    "  --uls-daily-url URL    the folder of the daily archives\n"
    "                         (default https://data.fcc.gov/download/pub/uls/daily/)\n"
    "  --ised-url URL         the folder of the Canadian list\n"
    "                         (default https://apc-cap.ic.gc.ca/datafiles/)\n"
    "  --no-uls, --no-ised    leave out the US or the Canadian archives\n"
    "  --zip-points FILE      the gazetteer of zip-code points, as for kavbuild\n"
    "  --allow-shrink         build even a database less than half the size of the\n"
    "                         one it replaces, as for kavbuild\n"
    "  --connect-timeout S    seconds to make a connection (default 30)\n"
    "  --stall-timeout S      seconds without a byte before a transfer is given up (default 60)\n"
    "  --retries N            further attempts after a failure that may pass (default 3)\n"
    "  --retry-wait S         seconds before the first retry, doubled for each next (default 5)\n"
    "  --max-size BYTES       the largest archive taken (default 4294967296)\n"
    "  --ca-file FILE         certificate authorities to trust instead of the system's\n"
    "  --seed FILE            only make DIR from the records of FILE when DIR is not there\n"
    "  -h, --help             this help\n"
    "  --version              the version\n"
    "\n"
    "Addresses are https://; plain http:// is taken only from this machine's\n"
    "loopback address. Exit status: 0 a new database was built, 3 nothing was new,\n"
    "1 an archive or the build failed (the database was left as it was), 2 a bad\n"
    "command line.\n";

void print_error(const std::string& message)
{
    std::fprintf(stderr, "kavupdate: %s\n", message.c_str());
}

int usage_error(const std::string& message)
{
    print_error(message);
    std::fputs("Try 'kavupdate --help'.\n", stderr);
    return update_usage;
}

struct command_line {
    std::string directory;
    std::string cache;
    std::string uls_url = default_uls_url;
    std::string uls_daily_url = default_uls_daily_url;
    std::string ised_url = default_ised_url;
    bool uls = true;
    bool ised = true;
    std::string zip_points;
    bool allow_shrink = false;
    std::string seed;
    fetch_settings fetch;
    int done = -1;   // the status to end with at once (--help, --version); -1 none
};

// The takers of kavupdate's options, into its command_line.
command_line& line_of(void* options)
{
    return *static_cast<command_line*>(options);
}

option_answer take_help(void* options, const char*, std::string&)
{
    std::fputs(help_text, stdout);
    line_of(options).done = 0;
    return option_answer::ended;
}

option_answer take_version(void* options, const char*, std::string&)
{
    std::fputs("kavupdate " KAV_VERSION "\n", stdout);
    line_of(options).done = 0;
    return option_answer::ended;
}

// A text option: the member of command_line it fills.
template <std::string command_line::*member>
option_answer take_text(void* options, const char* value, std::string&)
{
    line_of(options).*member = value;
    return option_answer::taken;
}

option_answer take_ca_file(void* options, const char* value, std::string&)
{
    line_of(options).fetch.ca_file = value;
    return option_answer::taken;
}

option_answer take_no_uls(void* options, const char*, std::string&)
{
    line_of(options).uls = false;
    return option_answer::taken;
}

option_answer take_no_ised(void* options, const char*, std::string&)
{
    line_of(options).ised = false;
    return option_answer::taken;
}

option_answer take_allow_shrink(void* options, const char*, std::string&)
{
    line_of(options).allow_shrink = true;
    return option_answer::taken;
}

constexpr long longest_wait = 86400;   // seconds, for a time limit

option_answer take_connect_timeout(void* options, const char* value, std::string&)
{
    long n = 0;
    if (!read_decimal(value, 1, longest_wait, n))
        return option_answer::refused;
    line_of(options).fetch.connect_seconds = n;
    return option_answer::taken;
}

option_answer take_stall_timeout(void* options, const char* value, std::string&)
{
    long n = 0;
    if (!read_decimal(value, 1, longest_wait, n))
        return option_answer::refused;
    line_of(options).fetch.stall_seconds = n;
    return option_answer::taken;
}

option_answer take_retries(void* options, const char* value, std::string&)
{
    long n = 0;
    if (!read_decimal(value, 0, 20, n))
        return option_answer::refused;
    line_of(options).fetch.retries = static_cast<int>(n);
    return option_answer::taken;
}

// Seconds with a fraction (0.5), for the tests' short waits as well.
option_answer take_retry_wait(void* options, const char* value, std::string&)
{
    char* end = nullptr;
    double seconds = std::strtod(value, &end);
    if (!is_digit(*value) || !end || *end || seconds > longest_wait)
        return option_answer::refused;
    line_of(options).fetch.retry_wait = seconds;
    return option_answer::taken;
}

option_answer take_max_size(void* options, const char* value, std::string&)
{
    long n = 0;
    if (!read_decimal(value, 1, std::numeric_limits<long>::max(), n))
        return option_answer::refused;
    line_of(options).fetch.size_limit = n;
    return option_answer::taken;
}

// The rows of kavupdate's options. An option's missing text is also its
// refusal of a value it cannot take.
constexpr option_row update_options[] = {
    {.word = "--help", .other_word = "-h", .take = take_help},
    {.word = "--version", .take = take_version},
    {.word = "-o",
     .takes_value = true,
     .missing = "-o needs the database folder",
     .empty_missing = true,
     .take = take_text<&command_line::directory>},
    {.word = "--cache",
     .takes_value = true,
     .missing = "--cache needs a folder",
     .empty_missing = true,
     .take = take_text<&command_line::cache>},
    {.word = "--uls-url",
     .takes_value = true,
     .missing = "--uls-url needs the address of a folder",
     .empty_missing = true,
     .take = take_text<&command_line::uls_url>},
    {.word = "--uls-daily-url",
     .takes_value = true,
     .missing = "--uls-daily-url needs the address of a folder",
     .empty_missing = true,
     .take = take_text<&command_line::uls_daily_url>},
    {.word = "--ised-url",
     .takes_value = true,
     .missing = "--ised-url needs the address of a folder",
     .empty_missing = true,
     .take = take_text<&command_line::ised_url>},
    {.word = "--no-uls", .take = take_no_uls},
    {.word = "--no-ised", .take = take_no_ised},
    {.word = "--zip-points",
     .takes_value = true,
     .missing = "--zip-points needs the gazetteer file",
     .empty_missing = true,
     .take = take_text<&command_line::zip_points>},
    {.word = "--allow-shrink", .take = take_allow_shrink},
    {.word = "--seed",
     .takes_value = true,
     .missing = "--seed needs a file of record lines",
     .empty_missing = true,
     .take = take_text<&command_line::seed>},
    {.word = "--ca-file",
     .takes_value = true,
     .missing = "--ca-file needs a file of certificates",
     .empty_missing = true,
     .take = take_ca_file},
    {.word = "--connect-timeout",
     .takes_value = true,
     .missing = "--connect-timeout needs a number of seconds from 1 to 86400",
     .take = take_connect_timeout},
    {.word = "--stall-timeout",
     .takes_value = true,
     .missing = "--stall-timeout needs a number of seconds from 1 to 86400",
     .take = take_stall_timeout},
    {.word = "--retries",
     .takes_value = true,
     .missing = "--retries needs a number from 0 to 20",
     .take = take_retries},
    {.word = "--retry-wait",
     .takes_value = true,
     .missing = "--retry-wait needs a number of seconds",
     .take = take_retry_wait},
    {.word = "--max-size",
     .takes_value = true,
     .missing = "--max-size needs a number of bytes, at least 1",
     .take = take_max_size},
};

std::string folder_url(std::string base, const char* name)
{
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + name;
}

// The lock of the cache folder for the whole run, so that a timer's run
// and a hand run take turns.
struct held_lock {
    lock_handle handle = no_lock;
    ~held_lock() { unlock_file(handle); }
};

int lock_folder_file(const std::string& path, const std::string& what, held_lock& lock)
{
    int r = lock_file(path.c_str(), false, lock.handle);
    if (r == 1) {
        print_error("waiting for another kavupdate to finish with " + what);
        r = lock_file(path.c_str(), true, lock.handle);
    }
    if (r != 0) {
        print_error("cannot lock " + path + ": " + error_text(last_error()));
        return -1;
    }
    return 0;
}

// --seed: a first database of the records of a file, made only when the
// folder is not there yet, under kavbuild's own lock of it, so that it never
// takes the place of a database an update built meanwhile.
int seed_database(const std::string& records, const std::string& directory)
{
    std::error_code error;
    fs::path parent = fs::path(directory).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, error);
    if (error) {
        print_error("cannot make the folder " + parent.string() + ": " + error.message());
        return update_failed;
    }
    held_lock lock;
    if (lock_folder_file(output_lock_path(directory), directory, lock) != 0)
        return update_failed;
    if (fs::symlink_status(directory, error).type() != fs::file_type::not_found)
        return 0;
    record_set set;
    std::string text;
    std::string reason;
    build_options options;
    options.directory = directory;
    if (read_input_file(records, text, reason) != 0 || add_input_text(set, records, text, reason) != 0 ||
        write_database(set, options, reason) != 0) {
        print_error(reason);
        return update_failed;
    }
    std::fprintf(stderr, "kavupdate: %s holds the records of %s until the first update\n",
                 directory.c_str(), records.c_str());
    return update_built;
}

struct source {
    std::string name;
    std::string url;
    fetch_report report;
};

void log_source(const source& s)
{
    const fetch_report& r = s.report;
    switch (r.result) {
    case fetch_result::unchanged:
        std::fprintf(stderr, "kavupdate: %s: not changed since it was fetched\n", s.name.c_str());
        break;
    case fetch_result::fetched: {
        double rate = r.seconds > 0 ? static_cast<double>(r.bytes) / r.seconds / (1024.0 * 1024.0) : 0;
        std::fprintf(stderr, "kavupdate: %s: fetched %lld bytes%s in %.1f s (%.1f MiB/s)\n",
                     s.name.c_str(), r.bytes, r.resumed ? ", resuming an earlier download" : "",
                     r.seconds, rate);
        break;
    }
    case fetch_result::failed:
        std::fprintf(stderr, "kavupdate: %s: failed: %s\n", s.name.c_str(), r.reason.c_str());
        break;
    }
}

std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in.is_open())
        text << in.rdbuf();
    return text.str();
}

bool has_database(const std::string& directory)
{
    std::error_code error;
    return fs::exists(fs::path(directory) / index_file_name(default_package, callsign_type), error);
}

int run_update(command_line& line)
{
    const std::string& directory = line.directory;
    std::string cache = line.cache.empty() ? directory + ".cache" : line.cache;
    std::error_code error;
    fs::create_directories(cache, error);
    if (error) {
        print_error("cannot make the cache folder " + cache + ": " + error.message());
        return update_failed;
    }
    held_lock lock;
    if (lock_folder_file((fs::path(cache) / cache_lock_name).string(), cache, lock) != 0)
        return update_failed;

    std::vector<source> sources;
    if (line.uls) {
        sources.push_back({weekly_name, folder_url(line.uls_url, weekly_name), {}});
        for (const char* name : daily_names)
            sources.push_back({name, folder_url(line.uls_daily_url, name), {}});
    }
    if (line.ised)
        sources.push_back({ised_name, folder_url(line.ised_url, ised_name), {}});

    std::string reason;
    if (start_fetching(reason) != 0) {
        print_error(reason);
        return update_failed;
    }
    line.fetch.progress = stream_is_terminal(stderr) != 0;
    int failed = 0;
    for (source& s : sources) {
        fetch_archive(s.url, cache, s.name, line.fetch, check_archive, s.report);
        log_source(s);
        failed += s.report.result == fetch_result::failed;
    }
    stop_fetching();
    if (failed > 0) {
        print_error(std::to_string(failed) + " of " + std::to_string(sources.size()) +
                    (sources.size() == 1 ? " archive" : " archives") +
                    " could not be fetched; the database in " + directory + " was left as it was");
        return update_failed;
    }

    // What the build is made of, in order; the same as the last build's
    // means nothing is new.
    std::vector<std::string> arguments = {"kavbuild", "-o", directory};
    std::string made_of = "-o " + directory + "\n";
    std::string held;
    std::vector<std::string> used;
    auto use = [&](const char* option, const source& s) {
        arguments.push_back(option);
        arguments.push_back((fs::path(cache) / s.name).string());
        made_of += s.name + " " + std::to_string(s.report.meta.size) + " " + s.report.meta.etag + " " +
                   s.report.meta.last_modified + " " + std::to_string(s.report.meta.published) + "\n";
        used.push_back(s.name);
    };
    if (line.uls) {
        long long published[week_days];
        for (int day = 0; day < week_days; ++day)
            published[day] = sources[static_cast<std::size_t>(day) + 1].report.meta.published;
        daily_plan plan = plan_dailies(sources[0].report.meta.published, published);
        held = plan.held;
        use("--uls", sources[0]);
        for (int day : plan.days)
            use("--uls-update", sources[static_cast<std::size_t>(day) + 1]);
    }
    if (line.ised)
        use("--ised", sources.back());
    if (!line.zip_points.empty()) {
        arguments.push_back("--zip-points");
        arguments.push_back(line.zip_points);
        // A gazetteer changed in place is new as well.
        std::error_code ignored;
        auto size = fs::file_size(line.zip_points, ignored);
        auto stamp = fs::last_write_time(line.zip_points, ignored).time_since_epoch().count();
        made_of += "--zip-points " + line.zip_points + " " + std::to_string(size) + " " +
                   std::to_string(stamp) + "\n";
    }
    if (line.allow_shrink)
        arguments.push_back("--allow-shrink");
    if (!held.empty())
        print_error(held);
    const std::string last_build = (fs::path(cache) / last_build_name).string();
    if (read_whole(last_build) == made_of && has_database(directory)) {
        if (!held.empty())
            return update_failed;
        std::fprintf(stderr, "kavupdate: nothing new; %s is current\n", directory.c_str());
        return update_nothing_new;
    }

    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    std::fflush(stderr);
    if (kavbuild_command(static_cast<int>(argv.size()) - 1, argv.data()) != 0) {
        print_error("the build failed; the database in " + directory + " was left as it was");
        return update_failed;
    }
    // Written after the build: a build that failed is tried again by the
    // next run, even when no archive has changed.
    std::string text;
    for (const std::string& name : used)
        text += (text.empty() ? "" : ", ") + name;
    std::ofstream out(last_build + ".new", std::ios::binary | std::ios::trunc);
    out << made_of;
    out.close();
    if (!out)
        print_error("cannot write " + last_build + ".new; the next run builds again");
    else
        fs::rename(last_build + ".new", last_build, error);
    std::fprintf(stderr, "kavupdate: built %s from %s\n", directory.c_str(), text.c_str());
    return held.empty() ? update_built : update_failed;
}

}  // namespace

int kavupdate_command(int argc, const char* const argv[])
{
    command_line line;
    std::vector<std::string> operands;
    std::string refusal;
    command_line_result read = read_command_line(argc, argv, update_options, std::size(update_options),
                                                 &line, operands, false, refusal);
    if (read == command_line_result::refused)
        return usage_error(refusal);
    if (read == command_line_result::ended)
        return line.done;
    if (line.directory.empty())
        return usage_error("no database folder (-o DIR)");
    if (!line.seed.empty())
        return seed_database(line.seed, line.directory);
    if (!line.uls && !line.ised)
        return usage_error("--no-uls and --no-ised leave nothing to fetch");
    for (const std::string* url : {&line.uls_url, &line.uls_daily_url, &line.ised_url}) {
        std::string reason;
        if (check_address(*url, reason) != 0)
            return usage_error(reason);
    }
    return run_update(line);
}
