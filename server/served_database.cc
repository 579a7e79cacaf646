// Served database: loads a generation through the database layer's
// reporting loader, opens every worker's own streams on it, counts its
// records for the health answer, and swaps it in for new requests.
#include "served_database.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "record_json.h"
#include "text.h"

served_state served;

namespace {

// The licence date field's place in a record line: after six commas.
constexpr int licence_date_commas = 6;
constexpr int date_field_size = 5;   // YYDDD

// The running newest licence date of a scan: the field as stored, and its
// order with the full year read through the century window of today.
struct newest_date {
    const today_cache* day = nullptr;
    long order = -1;
    char field[date_field_size + 1] = {};
};

void weigh_date(newest_date& newest, const char* field, int length)
{
    if (length != date_field_size)
        return;
    for (int i = 0; i < length; ++i)
        if (!is_digit(field[i]))
            return;
    int two_digit_year = (field[0] - '0') * 10 + (field[1] - '0');
    long day_of_year = std::atol(field + 2);
    long order = licence_year(*newest.day, two_digit_year) * 1000L + day_of_year;
    if (order > newest.order) {
        newest.order = order;
        std::memcpy(newest.field, field, date_field_size);
    }
}

// Where the lines of a data file begin, block by block of its index, as
// the search core's reader takes the lines: a line ends at its line feed,
// a last line without one counts, a Ctrl-Z that ends the file does not.
struct line_starts {
    long per_key = 1;
    int last_block = 0;
    long long block_end = 0;        // where the block of the current line ends
    int block = 0;
    long long line_start = 0;       // where the current line began
    std::vector<std::uint32_t> in_block;
    // No line so long that the reader hands it over in pieces, which the
    // counts would take for one record.
    bool whole = true;
};

constexpr long longest_line = line_size - 2;   // before the line feed

void count_line(line_starts& starts)
{
    while (starts.line_start >= starts.block_end && starts.block < starts.last_block) {
        ++starts.block;
        starts.block_end += starts.per_key;
    }
    ++starts.in_block[static_cast<std::size_t>(starts.block)];
}

// The line feed at offset at, the byte before it before.
void line_feed_at(line_starts& starts, long long at, char before)
{
    long long length = at - starts.line_start;
    // A carriage return before the line feed is dropped as the line is read.
    if (length > longest_line + 1 || (length == longest_line + 1 && before != '\r'))
        starts.whole = false;
    count_line(starts);
    starts.line_start = at + 1;
}

// Lines of a data file, counted as the reader takes them; with newest, also
// the newest licence date of its records; and the records that begin in each
// block of the entry's index, kept in blocks while the file stayed as it
// was during the count.
long count_lines(std::FILE* stream, const database_file& entry, newest_date* newest,
                 block_counts& blocks)
{
    file_stamp stamp = stream_stamp(stream);
    // The workers' streams were opened by the file's name: the name must
    // still lead to the file that this stream reads.
    bool same_file = path_stamp(entry.data_path) == stamp;
    line_starts starts;
    int numkeys = entry.numkeys > 1 ? entry.numkeys : 1;
    starts.per_key = entry.bytesperkey > 0 ? entry.bytesperkey : 1;
    starts.last_block = numkeys - 1;
    starts.block_end = starts.per_key;
    starts.in_block.assign(static_cast<std::size_t>(numkeys), 0);
    char buffer[65536];
    long long at = 0;    // the offset of buffer's first byte
    char last = '\n';
    int commas = 0;
    char date[date_field_size + 1];
    int date_length = 0;
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        if (newest) {
            for (std::size_t i = 0; i < got; ++i) {
                char c = buffer[i];
                if (c == '\n') {
                    line_feed_at(starts, at + static_cast<long long>(i), i > 0 ? buffer[i - 1] : last);
                    if (commas > licence_date_commas)
                        weigh_date(*newest, date, date_length);
                    commas = 0;
                    date_length = 0;
                } else if (c == ',') {
                    ++commas;
                } else if (commas == licence_date_commas && date_length <= date_field_size) {
                    date[date_length++] = c;
                }
            }
        } else {
            const char* from = buffer;
            const char* end = buffer + got;
            while (const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from))) {
                const char* feed = static_cast<const char*>(found);
                line_feed_at(starts, at + (feed - buffer), feed > buffer ? feed[-1] : last);
                from = feed + 1;
            }
        }
        last = buffer[got - 1];
        at += static_cast<long long>(got);
    }
    // A last line without its line feed, unless it is the Ctrl-Z that ends
    // the file, which the reader drops.
    long long rest = at - starts.line_start;
    if (rest > 0 && !(rest == 1 && last == data_end_mark)) {
        if (rest - (last == data_end_mark ? 1 : 0) > longest_line + 1)
            starts.whole = false;
        count_line(starts);
    }
    long lines = 0;
    for (std::uint32_t in : starts.in_block)
        lines += static_cast<long>(in);

    blocks = {};
    file_stamp after = stream_stamp(stream);
    bool kept = !std::ferror(stream) && starts.whole && entry.numkeys > 1 && same_file &&
                stamp.size == at && after == stamp;
    if (kept) {
        blocks.before.resize(starts.in_block.size() + 1);
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < starts.in_block.size(); ++b) {
            blocks.before[b] = sum;
            sum += starts.in_block[b];
        }
        blocks.before[starts.in_block.size()] = sum;
        blocks.stamp = stamp;
    }
    return lines;
}

// The newest write time of the files of the database's package in its
// folder (in any case: CALLBKC.DAT), the zip-point file among them.
std::time_t newest_write(const std::string& folder)
{
    std::time_t newest = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() < std::strlen(default_package) ||
            !same_any_case(std::string_view(name).substr(0, std::strlen(default_package)),
                           default_package))
            continue;
        std::error_code time_error;
        auto stamp = entry.last_write_time(time_error);
        if (time_error)
            continue;
        auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(stamp));
        newest = std::max(newest, std::chrono::system_clock::to_time_t(system));
    }
    return newest;
}

// Closes and frees a generation; the caller holds served.loading.
void release_unlocked(served_database* loaded)
{
    for (std::FILE* stream : loaded->streams)
        if (stream)
            platform.close_stream(stream);
    for (std::FILE* stream : loaded->zip_streams)
        if (stream)
            platform.close_stream(stream);
    close_zip_points(loaded->points);
    release_database(loaded->files);
    delete loaded;
}

// The zip-point file beside the data files and a stream for each worker.
// It is optional: without it, or when it cannot be used (told on standard
// error), the records are answered without a location.
void open_zip_points_of(served_database& loaded, int workers)
{
    std::string path = std::string(1, loaded.files.drive_letter) + ":\\" +
                       loaded.files.data_directory + "\\" + default_package + zip_points_suffix;
    std::string reason;
    int opened = open_zip_points(path, loaded.points, reason);
    if (opened == 1)
        return;
    for (int w = 0; opened == 0 && w < workers; ++w) {
        std::FILE* stream = open_zip_points_stream(loaded.points);
        if (!stream) {
            reason = "cannot read " + path + ": " + error_text(last_error());
            opened = -1;
            break;
        }
        loaded.zip_streams.push_back(stream);
    }
    if (opened != 0) {
        for (std::FILE* stream : loaded.zip_streams)
            platform.close_stream(stream);
        loaded.zip_streams.clear();
        close_zip_points(loaded.points);
        std::fprintf(stderr, "kavd: %s; the records are answered without a location\n",
                     reason.c_str());
    }
}

// Frees the generations that waited for the loading lock; the caller holds it.
void release_retired_unlocked()
{
    std::vector<served_database*> waiting;
    {
        std::lock_guard<std::mutex> hold(served.retired_lock);
        waiting.swap(served.retired);
    }
    for (served_database* old : waiting)
        release_unlocked(old);
}

// The last holder of a generation lets it go, often a worker: while a load
// holds the lock (a reload reads the whole database) the generation waits
// for it instead of the worker.
void give_back(served_database* loaded)
{
    std::unique_lock<std::mutex> hold(served.loading, std::try_to_lock);
    if (!hold.owns_lock()) {
        std::lock_guard<std::mutex> keep(served.retired_lock);
        served.retired.push_back(loaded);
        return;
    }
    release_unlocked(loaded);
    release_retired_unlocked();
}

}  // namespace

std::shared_ptr<served_database> load_served(const database_place& place, int workers,
                                             bool announce, database_fault& fault)
{
    std::lock_guard<std::mutex> hold(served.loading);
    auto* loaded = new served_database;
    char drive = 0;
    const char* directory = nullptr;
    if (!place.folder.empty()) {
        drive = 'C';
        directory = place.folder.c_str();
    } else {
        directory = platform.get_env("KAVPATH");
        const char* drive_text = platform.get_env("KAVDRV");
        drive = drive_text ? drive_text[0] : 0;
    }
    loaded->files.own_copies = 1;
    loaded->files.folder_option = "--db";
    int status = locate_database(loaded->files, default_package, type_letters[callsign_type], drive,
                                 directory, announce ? stderr : nullptr, fault);

    // Every worker's own streams on the four files. The loader's streams
    // are searched by no one: they count the records, then stay open as
    // kav's would be.
    for (int w = 0; status == 0 && w < workers; ++w) {
        for (database_file& entry : loaded->files.files) {
            std::FILE* stream = open_search_stream(entry);
            loaded->streams.push_back(stream);
            if (!stream && status == 0)
                status = record_io_fault(fault, entry.data_path, "Opening Data file");
        }
    }
    // Every record is in the callsign file, whose scan also finds the
    // newest licence date.
    today_cache day = day_of(platform.read_clock());
    newest_date newest;
    newest.day = &day;
    for (int t = 0; status == 0 && t < database_types; ++t)
        loaded->records[t] = count_lines(loaded->files.files[t].data_stream, loaded->files.files[t],
                                         t == 0 ? &newest : nullptr, loaded->blocks[t]);
    std::memcpy(loaded->newest_licence, newest.field, sizeof loaded->newest_licence);
    if (status != 0) {
        release_unlocked(loaded);
        release_retired_unlocked();
        return nullptr;
    }
    open_zip_points_of(*loaded, workers);
    std::string located = std::string(1, loaded->files.drive_letter) + ":\\" +
                          loaded->files.data_directory;
    loaded->folder = host_path(located.c_str());
    loaded->written = newest_write(loaded->folder);
    release_retired_unlocked();
    return std::shared_ptr<served_database>(loaded, give_back);
}

std::string fault_text(const database_fault& fault)
{
    std::string text;
    if (!fault.path.empty()) {
        std::string host = host_path(fault.path.c_str());
        text = (host.empty() ? fault.path : host) + ": ";
    }
    return text + fault_reason(fault);
}

void tell_fault_once(served_database& loaded, const std::string& text)
{
    {
        std::lock_guard<std::mutex> hold(loaded.faults_lock);
        if (!loaded.faults_told.insert(text).second)
            return;
    }
    std::string line = "kavd: " + text + "\n";
    if (std::fputs(line.c_str(), stderr) < 0 || std::fflush(stderr) != 0)
        served.output_lost = true;
}

std::shared_ptr<served_database> current_database()
{
    std::lock_guard<std::mutex> hold(served.current_lock);
    return served.current;
}

void serve_database(std::shared_ptr<served_database> loaded)
{
    std::shared_ptr<served_database> old;
    {
        std::lock_guard<std::mutex> hold(served.current_lock);
        old = std::move(served.current);
        served.current = std::move(loaded);
    }
    // old is given back here, or by the last request that still holds it.
}
