// Served database: loads a generation through the database layer's
// reporting loader, opens every worker's own streams on it, counts its
// records for the health answer, and swaps it in for new requests.
#include "served_database.h"

#include <cstring>

#include "platform/platform.h"

served_state served;

namespace {

constexpr const char* package_name = "callbk";

// Lines of a data file, a last line without its line feed counted.
long count_lines(std::FILE* stream)
{
    char buffer[65536];
    long lines = 0;
    char last = '\n';
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        for (std::size_t i = 0; i < got; ++i)
            lines += buffer[i] == '\n';
        last = buffer[got - 1];
    }
    if (last != '\n' && last != 26)
        ++lines;
    return lines;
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
                       loaded.files.data_directory + "\\" + package_name + zip_points_suffix;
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

void give_back(served_database* loaded)
{
    std::lock_guard<std::mutex> hold(served.loading);
    release_unlocked(loaded);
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
    int status = locate_database(loaded->files, package_name, 'c', drive, directory,
                                 announce ? stderr : nullptr, fault);

    // Every worker's own streams on the four files. The loader's streams
    // are searched by no one: they count the records, then stay open as
    // kav's would be.
    for (int w = 0; status == 0 && w < workers; ++w) {
        for (database_file& entry : loaded->files.files) {
            std::FILE* stream = open_data_stream(entry);
            loaded->streams.push_back(stream);
            if (!stream && status == 0)
                status = record_io_fault(fault, entry.data_path, "Opening Data file");
        }
    }
    for (int t = 0; status == 0 && t < database_types; ++t)
        loaded->records[t] = count_lines(loaded->files.files[t].data_stream);
    if (status != 0) {
        release_unlocked(loaded);
        return nullptr;
    }
    open_zip_points_of(*loaded, workers);
    std::string located = std::string(1, loaded->files.drive_letter) + ":\\" +
                          loaded->files.data_directory;
    loaded->folder = host_path(located.c_str());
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
