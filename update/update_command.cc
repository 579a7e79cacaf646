// kavupdate: one run fetches every published archive it is set to follow
// into the cache folder (each a conditional request when it is cached),
// and, when something is new, builds the database folder from the newest
// weekly archive and every daily one published after it, in order, as
// kavbuild --uls, --uls-update and --ised do. The database that is
// serving stays as it was unless every source came and the build succeeded.
#include "update_command.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "archive_check.h"
#include "builder.h"
#include "command.h"
#include "fetch.h"
#include "plan.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "swap.h"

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

// A number of seconds: a plain decimal, at least 0.
int take_seconds(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *text && end && !*end && value >= 0 && value < 1e6 ? 0 : -1;
}

int take_number(const char* text, long long& value, long long least)
{
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, value);
    return *text && error == std::errc{} && stop == end && value >= least ? 0 : -1;
}

struct update_option {
    const char* word;
    const char* needs;   // for an option with a value: the message when it is missing or refused
    int (*take)(command_line& line, const char* value);
};

const update_option update_options[] = {
    {.word = "-h", .needs = nullptr, .take = [](command_line& line, const char*) {
         std::fputs(help_text, stdout);
         line.done = 0;
         return 0;
     }},
    {.word = "--help", .needs = nullptr, .take = [](command_line& line, const char*) {
         std::fputs(help_text, stdout);
         line.done = 0;
         return 0;
     }},
    {.word = "--version", .needs = nullptr, .take = [](command_line& line, const char*) {
         std::fputs("kavupdate " KAV_VERSION "\n", stdout);
         line.done = 0;
         return 0;
     }},
    {.word = "-o", .needs = "-o needs the database folder",
     .take = [](command_line& line, const char* value) {
         line.directory = value;
         return 0;
     }},
    {.word = "--cache", .needs = "--cache needs a folder",
     .take = [](command_line& line, const char* value) {
         line.cache = value;
         return 0;
     }},
    {.word = "--uls-url", .needs = "--uls-url needs the address of a folder",
     .take = [](command_line& line, const char* value) {
         line.uls_url = value;
         return 0;
     }},
    {.word = "--uls-daily-url", .needs = "--uls-daily-url needs the address of a folder",
     .take = [](command_line& line, const char* value) {
         line.uls_daily_url = value;
         return 0;
     }},
    {.word = "--ised-url", .needs = "--ised-url needs the address of a folder",
     .take = [](command_line& line, const char* value) {
         line.ised_url = value;
         return 0;
     }},
    {.word = "--no-uls", .needs = nullptr, .take = [](command_line& line, const char*) {
         line.uls = false;
         return 0;
     }},
    {.word = "--no-ised", .needs = nullptr, .take = [](command_line& line, const char*) {
         line.ised = false;
         return 0;
     }},
    {.word = "--zip-points", .needs = "--zip-points needs the gazetteer file",
     .take = [](command_line& line, const char* value) {
         line.zip_points = value;
         return 0;
     }},
    {.word = "--allow-shrink", .needs = nullptr, .take = [](command_line& line, const char*) {
         line.allow_shrink = true;
         return 0;
     }},
    {.word = "--seed", .needs = "--seed needs a file of record lines",
     .take = [](command_line& line, const char* value) {
         line.seed = value;
         return 0;
     }},
    {.word = "--ca-file", .needs = "--ca-file needs a file of certificates",
     .take = [](command_line& line, const char* value) {
         line.fetch.ca_file = value;
         return 0;
     }},
    {.word = "--connect-timeout", .needs = "--connect-timeout needs a number of seconds, at least 1",
     .take = [](command_line& line, const char* value) {
         long long n = 0;
         int r = take_number(value, n, 1);
         line.fetch.connect_seconds = static_cast<long>(n);
         return r;
     }},
    {.word = "--stall-timeout", .needs = "--stall-timeout needs a number of seconds, at least 1",
     .take = [](command_line& line, const char* value) {
         long long n = 0;
         int r = take_number(value, n, 1);
         line.fetch.stall_seconds = static_cast<long>(n);
         return r;
     }},
    {.word = "--retries", .needs = "--retries needs a number from 0 to 20",
     .take = [](command_line& line, const char* value) {
         long long n = 0;
         int r = take_number(value, n, 0);
         line.fetch.retries = static_cast<int>(n);
         return r == 0 && n <= 20 ? 0 : -1;
     }},
    {.word = "--retry-wait", .needs = "--retry-wait needs a number of seconds",
     .take = [](command_line& line, const char* value) {
         return take_seconds(value, line.fetch.retry_wait);
     }},
    {.word = "--max-size", .needs = "--max-size needs a number of bytes, at least 1",
     .take = [](command_line& line, const char* value) {
         return take_number(value, line.fetch.size_limit, 1);
     }},
};

const update_option* find_option(const std::string& word)
{
    for (const update_option& option : update_options)
        if (word == option.word)
            return &option;
    return nullptr;
}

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
        made_of += "--zip-points " + line.zip_points + "\n";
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const update_option* option = find_option(arg);
        if (!option) {
            if (arg.size() > 1 && arg[0] == '-')
                return usage_error("unknown option '" + arg + "'");
            return usage_error("'" + arg + "' is no option (kavupdate takes no files)");
        }
        const char* value = nullptr;
        if (option->needs) {
            value = i + 1 < argc ? argv[++i] : nullptr;
            if (!value || !*value)
                return usage_error(option->needs);
        }
        if (option->take(line, value) != 0)
            return usage_error(option->needs);
        if (line.done >= 0)
            return line.done;
    }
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
