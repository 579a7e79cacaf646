// kavbuild's command line: reads every input once, checks every line before
// anything is written, and hands the records to the compiler.
#include "command.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "command_line.h"
#include "gazetteer.h"
#include "help_text.h"
#include "ised.h"
#include "jobs.h"
#include "pieces.h"
#include "plain_text.h"
#include "platform/platform.h"
#include "progress.h"
#include "text.h"
#include "text_lines.h"
#include "uls.h"

namespace {

constexpr std::size_t read_chunk = 1 << 16;
constexpr char standard_input_name[] = "standard input";

void print_error(const std::string& message)
{
    std::fprintf(stderr, "kavbuild: %s\n", message.c_str());
}

int usage_error(const std::string& message)
{
    print_error(message);
    std::fprintf(stderr, "%s", "Try 'kavbuild --help'.\n");
    return 1;
}

// The locks a build holds on its output folder until it ends.
struct output_locks {
    lock_handle handles[2] = {no_lock, no_lock};
    ~output_locks()
    {
        for (lock_handle handle : handles)
            unlock_file(handle);
    }
};

// Takes the lock of one file: 0, or 1 when the build cannot go on (the
// message is written).
int take_lock(const std::string& path, const std::string& directory, bool wait, lock_handle& handle)
{
    int r = lock_file(path.c_str(), false, handle);
    if (r == 1 && !wait) {
        print_error(directory + " is being built by another kavbuild; not waiting (--no-wait)");
        return 1;
    }
    if (r == 1) {
        print_error("waiting for another kavbuild to finish its build of " + directory);
        r = lock_file(path.c_str(), true, handle);
    }
    if (r != 0) {
        print_error("cannot lock " + path + ": " + error_text(last_error()));
        return 1;
    }
    return 0;
}

// Locks the output folder for the whole build; a build of the same folder
// under way in another kavbuild is waited for, or with --no-wait ends this
// one. 0, or 1 when the build cannot go on (the message is written).
int lock_output(const std::string& directory, bool wait, output_locks& locks)
{
    namespace fs = std::filesystem;
    std::string path = output_lock_path(directory);
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error) {
        print_error("cannot make the folder " + directory + ": " + error.message());
        return 1;
    }
    if (take_lock(path, directory, wait, locks.handles[0]) != 0)
        return 1;
    // The build waited for may have made the folder a real one (a host
    // without links renames a first build's folder into its place); its
    // next builds lock it from inside.
    std::string now = output_lock_path(directory);
    if (now != path && take_lock(now, directory, wait, locks.handles[1]) != 0)
        return 1;
    return 0;
}

// The licence-file and certificate imports, one or both into one set: the
// output folder is checked first, since the read takes a while, and the
// short Canadian list is read before the US files, so that a bad one is
// refused at once.
int run_imports(const std::string& uls_source, const std::vector<std::string>& updates,
                const std::string& ised_source, build_options& options)
{
    std::string reason;
    if (check_output_folder(options.directory, reason) != 0) {
        print_error(reason);
        return 1;
    }
    progress_line progress = terminal_progress();
    options.progress = &progress;
    record_set set;
    ised_counts certificates;
    if (!ised_source.empty()) {
        if (read_ised(ised_source, set, certificates, reason) != 0) {
            print_error(reason);
            return 1;
        }
        if (set.records.empty()) {
            print_error("no certificates in " + certificates.shown);
            return 1;
        }
    }
    uls_counts counts;
    if (!uls_source.empty()) {
        std::size_t before = set.records.size();
        int r = read_uls(uls_source, updates, set, counts, &progress, reason);
        clear_progress(progress);
        for (const std::string& warning : counts.warnings)
            print_error("warning: " + warning);
        if (r != 0) {
            print_error(reason);
            return 1;
        }
        if (set.records.size() == before) {
            print_error("no active licences in " + uls_source);
            return 1;
        }
    }
    int r = write_database(set, options, reason);
    clear_progress(progress);
    if (r != 0) {
        print_error(reason);
        return 1;
    }
    if (!uls_source.empty())
        std::fputs(uls_summary(counts, options.package).c_str(), stderr);
    if (!ised_source.empty())
        std::fputs(ised_summary(certificates, options.package).c_str(), stderr);
    if (!uls_source.empty() && !ised_source.empty())
        std::fprintf(stderr, "Records written in all: %zu to %s, %ld each to %s, %s and %s\n",
                     set.records.size(), data_file_name(options.package, callsign_type).c_str(),
                     static_cast<long>(set.records.size()) - set.redirects,
                     data_file_name(options.package, name_type).c_str(),
                     data_file_name(options.package, state_type).c_str(),
                     data_file_name(options.package, zip_type).c_str());
    return 0;
}

// Reads the gazetteer into the zip-point file's text: 0, or 1 when it is
// refused (the message is written).
int read_zip_points(const std::string& name, build_options& options)
{
    std::string text;
    std::string reason;
    std::vector<zip_point> points;
    if (read_input_file(name, text, reason) != 0 ||
        read_gazetteer(name == "-" ? standard_input_name : name, text, points, reason) != 0) {
        print_error(reason);
        return 1;
    }
    options.zip_points = zip_points_text(points);
    return 0;
}

// Inputs larger than this are checked in pieces, one thread each.
constexpr std::size_t piece_threshold = std::size_t{4} << 20;
constexpr unsigned most_pieces = 8;

// A run of whole input lines and the records checked from it.
struct input_piece : record_piece {
    std::vector<std::uint32_t> line_of;   // the piece's line number of each record
    // Fields longer than a search reaches: the piece's line number and what.
    std::vector<std::pair<long, std::string>> warnings;
};

// One piece for a small input; for a large one, a piece for each thread.
std::vector<input_piece> cut_into_pieces(std::string_view text)
{
    unsigned count = 1;
    if (text.size() > piece_threshold)
        count = std::clamp(std::thread::hardware_concurrency(), 1u, most_pieces);
    std::vector<input_piece> pieces;
    cut_whole_lines(text, std::max<std::size_t>(text.size() / count, 1), true,
                    [&pieces](std::string_view lines) {
                        pieces.emplace_back();
                        pieces.back().text = lines;
                    });
    if (pieces.empty())
        pieces.emplace_back();
    return pieces;
}

// Checks the lines of a piece into its own records, up to the first line
// refused.
void check_piece(input_piece& piece, bool keep_case)
{
    std::string_view rest = piece.text;
    piece.line_feeds = static_cast<long>(std::count(rest.begin(), rest.end(), '\n'));
    piece.set.text.reserve(rest.size() + rest.size() / 8);
    long number = 0;
    while (!rest.empty()) {
        ++number;
        std::string_view line = take_line(rest);
        if (line.empty() || line.front() == '#')
            continue;
        if (add_record_line(piece.set, plain_record_line(line, keep_case), piece.reason) != 0) {
            piece.refused_line = number;
            return;
        }
        piece.line_of.push_back(static_cast<std::uint32_t>(number));
        const record_set& set = piece.set;
        const built_record& record = set.records.back();
        if (record.redirect)
            continue;
        std::size_t last = record_field_text(set, record, last_name).size();
        std::size_t place = record_field_text(set, record, city).size();
        if (last > name_search_reach)
            piece.warnings.emplace_back(number, "field 1 (last name) is " + std::to_string(last) +
                                                    " characters long; a name search reaches its first " +
                                                    std::to_string(name_search_reach));
        if (place > city_search_reach)
            piece.warnings.emplace_back(number, "field 9 (city) is " + std::to_string(place) +
                                                    " characters long; a city search reaches its first " +
                                                    std::to_string(city_search_reach));
    }
}

// Appends the records of a piece to the set. The one check that depends on
// the records before, the reach of an index, is made here for the whole
// set: 0, or the piece's line number of the record that passes it.
long join_piece(record_set& set, const input_piece& piece, std::string& reason)
{
    std::size_t base = set.text.size();
    std::size_t text = base;
    for (std::size_t i = 0; i < piece.set.records.size(); ++i) {
        const built_record& record = piece.set.records[i];
        if (text + record.length + 2 * (set.records.size() + i + 1) >
            static_cast<std::size_t>(max_block_offset)) {
            set.text.append(piece.set.text, 0, text - base);
            for (std::size_t j = 0; j < i; ++j) {
                built_record moved = piece.set.records[j];
                moved.offset = static_cast<std::uint32_t>(moved.offset + base);
                set.records.push_back(moved);
                set.redirects += moved.redirect;
            }
            reason = "the records pass 2147483647 bytes, more than an index can reach";
            return piece.line_of[i];
        }
        text += record.length;
    }
    set.text += piece.set.text;
    for (built_record record : piece.set.records) {
        record.offset = static_cast<std::uint32_t>(record.offset + base);
        set.records.push_back(record);
    }
    set.redirects += piece.set.redirects;
    return 0;
}

}  // namespace

int read_input_file(const std::string& name, std::string& text, std::string& reason)
{
    text.clear();
    if (name == "-") {
        char buffer[read_chunk];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
            text.append(buffer, n);
        if (std::ferror(stdin)) {
            reason = std::string("cannot read ") + standard_input_name + ": " +
                     error_text(last_error());
            return -1;
        }
        return 0;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in.is_open()) {
        // Opening a folder fails on some hosts with a permission error; it
        // is told as what it is everywhere.
        std::error_code ignored;
        int code = std::filesystem::is_directory(name, ignored) ? EISDIR : last_error();
        reason = "cannot read " + name + ": " + error_text(code);
        return -1;
    }
    // Room for the whole of a file whose size is known, so that it is not
    // copied as it grows.
    std::error_code size_error;
    std::uintmax_t size = std::filesystem::file_size(name, size_error);
    if (!size_error && size < text.max_size())
        text.reserve(static_cast<std::size_t>(size));
    // Read by blocks: a failed read sets the stream's bad state here.
    char buffer[read_chunk];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        reason = "cannot read " + name + ": " + error_text(last_error());
        return -1;
    }
    return 0;
}

int add_input_text(record_set& set, const std::string& name, const std::string& text,
                   std::string& reason, const input_options& options)
{
    std::string_view rest(text);
    if (!rest.empty() && rest.back() == ctrl_z)
        rest.remove_suffix(1);
    const std::string& shown = name == "-" ? std::string(standard_input_name) : name;
    // Room for all of it at once, so that the records are not copied each
    // time the text outgrows its room: a line as written is at most a few
    // characters longer than as read (the stored callsign, the commas of
    // missing fields), and a line feed leaves room for most of them.
    std::size_t lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
    set.text.reserve(set.text.size() + rest.size() + lines * 8);
    set.records.reserve(set.records.size() + lines);

    // A large input is checked in pieces of whole lines at once, one thread
    // each, then the pieces are joined in order. What is refused, and where,
    // is what reading it line by line would find first.
    std::vector<input_piece> pieces = cut_into_pieces(rest);
    if (pieces.size() > 1) {
        job_threads threads;
        for (input_piece& piece : pieces)
            start_job(threads, [&piece, &options] { check_piece(piece, options.keep_case); });
        join_jobs(threads);
    } else {
        check_piece(pieces[0], options.keep_case);
    }
    long before = 0;   // lines of the pieces before
    for (input_piece& piece : pieces) {
        long refused = join_piece(set, piece, reason);
        if (refused > 0 || piece.refused_line > 0) {
            if (refused == 0) {
                refused = piece.refused_line;
                reason = piece.reason;
            }
            char where[32];
            std::snprintf(where, sizeof where, ":%ld: ", before + refused);
            reason = shown + where + reason;
            return -1;
        }
        if (options.warnings)
            for (auto& [number, what] : piece.warnings)
                *options.warnings += shown + ":" + std::to_string(before + number) + ": warning: " +
                                     what + "\n";
        before += piece.line_feeds;
    }
    return 0;
}

namespace {

// What the command line asks for, as its options fill it in.
struct command_line {
    build_options options;
    std::vector<std::string> inputs;
    bool have_output = false;
    std::string uls_source;
    std::vector<std::string> uls_updates;
    std::string ised_source;
    std::string zip_points_input;
    input_options input;
    bool wait = true;
    int done = -1;   // the status to end with at once (--help, --version); -1 none
};

option_answer take_help(void* options, const char*, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    std::fputs(kavbuild_help, stdout);
    line.done = 0;
    return option_answer::ended;
}

option_answer take_version(void* options, const char*, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    std::fputs("kavbuild " KAV_VERSION "\n", stdout);
    line.done = 0;
    return option_answer::ended;
}

option_answer take_output(void* options, const char* value, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    line.options.directory = value;
    line.have_output = true;
    return option_answer::taken;
}

option_answer take_bytes_per_key(void* options, const char* value, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    long count = 0;
    if (!read_decimal(value, 1, max_header_number, count))
        return option_answer::refused;
    line.options.bytes_per_key = static_cast<int>(count);
    return option_answer::taken;
}

// The full licence files and the Canadian list are one source each: a
// second would take the place of the first unseen, and a day's changes
// compiled as the full files make a database of that day's licences alone.
option_answer take_uls(void* options, const char* value, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    if (!line.uls_source.empty()) {
        line.done = usage_error("--uls is given twice (the full licence files are one folder or archive; "
                                "each day's changes after them is an --uls-update)");
        return option_answer::ended;
    }
    line.uls_source = value;
    return option_answer::taken;
}

option_answer take_uls_update(void* options, const char* value, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    line.uls_updates.push_back(value);
    return option_answer::taken;
}

option_answer take_ised(void* options, const char* value, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    if (!line.ised_source.empty()) {
        line.done = usage_error("--ised is given twice (the Canadian list is one archive or file)");
        return option_answer::ended;
    }
    line.ised_source = value;
    return option_answer::taken;
}

option_answer take_keep_case(void* options, const char*, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    line.input.keep_case = true;
    return option_answer::taken;
}

option_answer take_zip_points(void* options, const char* value, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    line.zip_points_input = value;
    return option_answer::taken;
}

option_answer take_crlf(void* options, const char*, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    line.options.crlf = true;
    return option_answer::taken;
}

option_answer take_allow_shrink(void* options, const char*, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    line.options.allow_shrink = true;
    return option_answer::taken;
}

option_answer take_no_wait(void* options, const char*, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    line.wait = false;
    return option_answer::taken;
}

// An empty package name is refused with the others that cannot name files.
option_answer take_package(void* options, const char* value, std::string&)
{
    command_line& line = *static_cast<command_line*>(options);
    line.options.package = value;
    return option_answer::taken;
}

// The rows of kavbuild's options. An option's missing text is also its
// refusal of a value it cannot take.
constexpr option_row command_options[] = {
    {.word = "--help", .other_word = "-h", .take = take_help},
    {.word = "--version", .take = take_version},
    {.word = "-o",
     .takes_value = true,
     .missing = "-o needs the output folder",
     .empty_missing = true,
     .take = take_output},
    {.word = "--bytes-per-key",
     .takes_value = true,
     .missing = "--bytes-per-key needs a number from 1 to 9999999",
     .take = take_bytes_per_key},
    {.word = "--uls",
     .takes_value = true,
     .missing = "--uls needs the folder or zip archive of the licence files",
     .empty_missing = true,
     .take = take_uls},
    {.word = "--uls-update",
     .takes_value = true,
     .missing = "--uls-update needs the folder or zip archive of a daily update",
     .empty_missing = true,
     .take = take_uls_update},
    {.word = "--ised",
     .takes_value = true,
     .missing = "--ised needs the zip archive of the Canadian list or the list itself",
     .empty_missing = true,
     .take = take_ised},
    {.word = "--keep-case", .take = take_keep_case},
    {.word = "--zip-points",
     .takes_value = true,
     .missing = "--zip-points needs the gazetteer file",
     .empty_missing = true,
     .take = take_zip_points},
    {.word = "--crlf", .take = take_crlf},
    {.word = "--no-wait", .take = take_no_wait},
    {.word = "--allow-shrink", .take = take_allow_shrink},
    {.word = "--package", .takes_value = true, .missing = "--package needs a name", .take = take_package},
};

int run_command(int argc, const char* const argv[])
{
    command_line line;
    std::string warnings;
    line.input.warnings = &warnings;
    std::string refusal;
    command_line_result read =
        read_command_line(argc, argv, command_options, std::size(command_options), &line,
                          line.inputs, true, refusal);
    if (read == command_line_result::refused)
        return usage_error(refusal);
    if (read == command_line_result::ended)
        return line.done;
    build_options& options = line.options;
    const std::vector<std::string>& inputs = line.inputs;
    const std::string& uls_source = line.uls_source;
    const std::string& ised_source = line.ised_source;
    const std::string& zip_points_input = line.zip_points_input;
    const std::vector<std::string>& uls_updates = line.uls_updates;
    const input_options& input = line.input;
    if (!line.have_output)
        return usage_error("no output folder (-o DIR)");
    // Refused before any input is read, so that a long read is not wasted.
    if (!valid_package(options.package)) {
        print_error(package_refusal(options.package));
        return 1;
    }
    if (!uls_updates.empty() && uls_source.empty())
        return usage_error("--uls-update needs the full licence files (--uls)");
    const bool imports = !uls_source.empty() || !ised_source.empty();
    if (imports && !inputs.empty())
        return usage_error(std::string(uls_source.empty() ? "--ised" : "--uls") + " takes no FILE arguments");
    if (imports && input.keep_case)
        return usage_error("--keep-case is for record lines; licence files are written in capitals");
    if (!imports && inputs.empty())
        return usage_error("no input files (- reads standard input)");
    output_locks locks;
    if (lock_output(options.directory, line.wait, locks) != 0)
        return 1;
    // The gazetteer is small and read first, so that a bad one is refused
    // before a long read of the records.
    if (!zip_points_input.empty()) {
        if (zip_points_input == "-" && std::find(inputs.begin(), inputs.end(), "-") != inputs.end())
            return usage_error("standard input cannot give both the records and the zip points");
        if (read_zip_points(zip_points_input, options) != 0)
            return 1;
    }
    if (imports)
        return run_imports(uls_source, uls_updates, ised_source, options);

    record_set set;
    std::string reason;
    std::string text;
    for (const std::string& name : inputs) {
        if (read_input_file(name, text, reason) != 0 ||
            add_input_text(set, name, text, reason, input) != 0) {
            print_error(reason);
            return 1;
        }
        // Warnings come as each file is read; they stop nothing.
        for (std::size_t begin = 0; begin < warnings.size();) {
            std::size_t end = warnings.find('\n', begin);
            print_error(warnings.substr(begin, end - begin));
            begin = end + 1;
        }
        std::string{}.swap(warnings);
    }
    if (set.records.empty()) {
        print_error("no records in the input");
        return 1;
    }
    if (write_database(set, options, reason) != 0) {
        print_error(reason);
        return 1;
    }
    return 0;
}

}  // namespace

int kavbuild_command(int argc, const char* const argv[])
{
    // Memory that runs out anywhere in a build is one clear message: the
    // files half written are removed as the build unwinds, and the old
    // database stays as it was.
    try {
        return run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        print_error("out of memory; the database was left as it was");
        return 1;
    }
}

int finish_standard_streams(int status)
{
    int flushed = std::fflush(stdout);
    int code = last_error();
    bool output_lost = flushed != 0 || std::ferror(stdout) != 0;
    if (output_lost)
        std::fprintf(stderr, "kavbuild: cannot write to standard output - %s\n",
                     code > 0 ? error_text(code) : "write failed");
    bool errors_lost = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
    return status == 0 && (output_lost || errors_lost) ? 1 : status;
}
