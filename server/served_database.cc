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

// The newest licence date of the callsign file's records, read from the
// bytes of the count's one pass: the field after six commas of each line.
struct date_scan {
    newest_date* newest = nullptr;
    int commas = 0;
    char date[date_field_size + 1] = {};
    int date_length = 0;
};

void scan_dates(void* context, const char* bytes, std::size_t count)
{
    auto& scan = *static_cast<date_scan*>(context);
    for (std::size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (c == '\n') {
            if (scan.commas > licence_date_commas)
                weigh_date(*scan.newest, scan.date, scan.date_length);
            scan.commas = 0;
            scan.date_length = 0;
        } else if (c == ',') {
            ++scan.commas;
        } else if (scan.commas == licence_date_commas && scan.date_length <= date_field_size) {
            scan.date[scan.date_length++] = c;
        }
    }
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
    std::string path = zip_points_path(loaded.files);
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
    loaded->files.own_copies = 1;
    loaded->files.folder_option = "--db";
    int status =
        open_callbook_folder(loaded->files, place.folder, announce ? stderr : nullptr, fault);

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
    date_scan licences;
    licences.newest = &newest;
    for (int t = 0; status == 0 && t < database_types; ++t)
        loaded->records[t] =
            count_block_records(loaded->files.files[t].data_stream, loaded->files.files[t],
                                loaded->blocks[t], t == 0 ? scan_dates : nullptr, &licences);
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
