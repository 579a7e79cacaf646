// Served database: loads a generation through the database layer's
// reporting loader, opens every worker's own streams on it, counts its
// records for the health answer, and swaps it in for new requests.
#include "served_database.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "entities.h"
#include "platform/platform.h"
#include "queries/city_state.h"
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
    long order = licence_year(newest.day->current_year, two_digit_year) * 1000L + day_of_year;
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

// As the search core's reader takes a line: at most this long before its
// line feed.
constexpr long longest_line = line_size - 2;

// What the scan of a data file checks against its index: that the key of
// each block is the key of the record in which the block's offset falls,
// as kavbuild writes it (blocks past the end of the data carry the last
// record's key), and how many of its lines are records rather than
// redirects, which every file of one database holds alike.
struct key_check {
    int type = 0;
    int next_block = 0;             // the next block whose record is checked
    long long next_offset = 0;      // where that block begins
    int wrong_block = -1;           // the first block whose key is not its record's
    long records = 0;               // lines that are not redirects
    long long last_start = -1;      // where the last line began, and its length
    long long last_length = 0;
    bool whole = true;              // no line that the reader takes in pieces
};

// The text of field number of a line (no line feed), or an empty view.
std::string_view field_of(std::string_view line, int number)
{
    std::size_t at = 0;
    for (int f = 0; f < number; ++f) {
        std::size_t comma = line.find(',', at);
        if (comma == std::string_view::npos)
            return {};
        at = comma + 1;
    }
    std::size_t comma = line.find(',', at);
    return line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
}

// The key of a record line in the index of a type, as kavbuild makes it:
// index_key_lengths[type] bytes, NUL-padded.
std::string key_of_line(std::string_view line, int type)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    bool redirect = line.size() + 1 < static_cast<std::size_t>(redirect_length);
    auto field = [&](int number) {
        return redirect && number > 1 ? std::string_view() : field_of(line, number);
    };
    std::string key;
    switch (type) {
    case callsign_type:
        key = line.substr(0, stored_size);
        break;
    case name_type:
        key = field(last_name).substr(0, 16);
        break;
    case state_type: {
        std::string_view st = field(state);
        key = st.empty() ? std::string_view("  ") : st;
        key += field(city).substr(0, 6);
        break;
    }
    case zip_type:
        key = field(zip).substr(0, 5);
        break;
    default:
        break;
    }
    key.resize(static_cast<std::size_t>(index_key_lengths[type]), '\0');
    return key;
}

// Whether key k of the entry's table is key, each read up to its first NUL.
bool key_is(const database_file& entry, int k, const std::string& key)
{
    const char* stored = entry.keys + static_cast<std::size_t>(k) * static_cast<std::size_t>(entry.keylen);
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(entry.keylen) && stored[length])
        ++length;
    std::size_t wanted = key.find('\0');
    if (wanted == std::string::npos)
        wanted = key.size();
    if (static_cast<std::size_t>(entry.keylen) < wanted)
        wanted = static_cast<std::size_t>(entry.keylen);
    return length == wanted && std::memcmp(stored, key.data(), length) == 0;
}

// One line of the file, from start to the line feed at feed (or the end of
// the file), its text at most the first bytes of it.
void check_line(key_check& check, const database_file& entry, std::string_view text,
                long long start, long long feed)
{
    std::string_view plain = text;
    if (!plain.empty() && plain.back() == '\r')
        plain.remove_suffix(1);
    if (plain.size() + 1 >= static_cast<std::size_t>(redirect_length))
        ++check.records;
    check.last_start = start;
    check.last_length = feed - start;
    if (check.next_block >= entry.numkeys || check.next_offset > feed)
        return;
    std::string key = key_of_line(text, check.type);
    while (check.next_block < entry.numkeys && check.next_offset <= feed) {
        if (check.wrong_block < 0 && !key_is(entry, check.next_block, key))
            check.wrong_block = check.next_block;
        ++check.next_block;
        check.next_offset += entry.bytesperkey;
    }
}

// The scan of one data file beside the count: the bytes in order, cut
// into lines, each line's first bytes told to the key check, and the
// callsign file's bytes to the licence dates as well.
struct file_scan {
    const database_file* entry = nullptr;
    key_check* check = nullptr;
    date_scan* dates = nullptr;
    long long at = 0;           // the offset of the next byte
    long long line_start = 0;
    std::string carry;          // the current line's first bytes
    char last = '\n';
};

// A record's key lies within its line's first line buffer's worth.
constexpr std::size_t carried_most = 2 * line_size;

void carry_more(file_scan& scan, const char* from, std::size_t length)
{
    if (scan.carry.size() < carried_most)
        scan.carry.append(from, std::min(length, carried_most - scan.carry.size()));
}

void scan_file_bytes(void* context, const char* bytes, std::size_t count)
{
    auto& scan = *static_cast<file_scan*>(context);
    if (scan.dates)
        scan_dates(scan.dates, bytes, count);
    const char* from = bytes;
    const char* end = bytes + count;
    while (const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from))) {
        const char* feed = static_cast<const char*>(found);
        long long feed_at = scan.at + (feed - bytes);
        std::string_view text(from, static_cast<std::size_t>(feed - from));
        if (!scan.carry.empty()) {
            carry_more(scan, from, static_cast<std::size_t>(feed - from));
            text = scan.carry;
        }
        long long length = feed_at - scan.line_start;
        char before = feed > bytes ? feed[-1] : scan.last;
        if (length > longest_line + 1 || (length == longest_line + 1 && before != '\r'))
            scan.check->whole = false;
        check_line(*scan.check, *scan.entry, text, scan.line_start, feed_at);
        scan.carry.clear();
        scan.line_start = feed_at + 1;
        from = feed + 1;
    }
    carry_more(scan, from, static_cast<std::size_t>(end - from));
    if (count > 0)
        scan.last = bytes[count - 1];
    scan.at += static_cast<long long>(count);
}

// The scan's last line when the file does not end with a line feed, unless
// it is the Ctrl-Z that ends the file.
void scan_file_end(file_scan& scan)
{
    long long rest = scan.at - scan.line_start;
    if (rest <= 0 || (rest == 1 && scan.last == data_end_mark))
        return;
    if (rest - (scan.last == data_end_mark ? 1 : 0) > longest_line + 1)
        scan.check->whole = false;
    std::string_view text = scan.carry;
    if (scan.last == data_end_mark && static_cast<long long>(text.size()) == rest)
        text.remove_suffix(1);
    check_line(*scan.check, *scan.entry, text, scan.line_start, scan.at);
}

// Blocks that begin past the last record carry its key.
void check_past_end(key_check& check, const database_file& entry, std::FILE* stream)
{
    if (check.next_block >= entry.numkeys || check.wrong_block >= 0)
        return;
    std::string text;
    if (check.last_start >= 0) {
        char line[2 * line_size];
        std::size_t want = check.last_length < static_cast<long long>(sizeof line)
                               ? static_cast<std::size_t>(check.last_length)
                               : sizeof line;
        std::size_t got = 0;
        if (seek_stream(stream, static_cast<long>(check.last_start)) == 0)
            got = std::fread(line, 1, want, stream);
        text.assign(line, got);
    }
    std::string key = key_of_line(text, check.type);
    for (; check.next_block < entry.numkeys; ++check.next_block)
        if (!key_is(entry, check.next_block, key)) {
            check.wrong_block = check.next_block;
            return;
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
    points_file opened = open_zip_points(path, loaded.points, reason);
    if (opened == points_file::none)
        return;
    for (int w = 0; opened == points_file::opened && w < workers; ++w) {
        std::FILE* stream = open_zip_points_stream(loaded.points);
        if (!stream) {
            reason = "cannot read " + path + ": " + error_text(last_error());
            opened = points_file::failed;
            break;
        }
        loaded.zip_streams.push_back(stream);
    }
    if (opened != points_file::opened) {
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

namespace {

int changed_while_loading(database_fault& fault, const char* path)
{
    fault = {};
    fault.kind = changed_fault;
    fault.path = path ? path : "";
    return 1;
}

// A folder named with --db that kavd may not read is told as what it is,
// not as a database that is not there.
void tell_unreadable_folder(const database_place& place, database_fault& fault)
{
    if (fault.kind != not_found_fault || place.folder.empty())
        return;
    std::error_code ec;
    std::filesystem::directory_iterator probe(place.folder, ec);
    if (ec == std::errc::permission_denied) {
        fault = {};
        fault.kind = io_fault;
        fault.path = "C:\\" + place.folder;
        fault.operation = "Opening the database folder";
        fault.error_code = ec.value();
        return;
    }
    // The callsign index there, and not to be read.
    std::string index = place.folder + "/" + database_file_name(default_package,
                                                                 type_letters[callsign_type],
                                                                 index_extension);
    if (ec || !std::filesystem::exists(index, ec))
        return;
    std::FILE* tried = std::fopen(index.c_str(), "rb");
    if (tried) {
        std::fclose(tried);
        return;
    }
    if (errno != EACCES)
        return;
    fault = {};
    fault.kind = io_fault;
    fault.path = "C:\\" + place.folder + "\\" +
                 database_file_name(default_package, type_letters[callsign_type], index_extension);
    fault.operation = "Opening Index file";
    fault.error_code = EACCES;
}

// One attempt of load_served; the caller holds served.loading.
served_database* load_once(const database_place& place, int workers, bool announce,
                           database_fault& fault)
{
    auto* loaded = new served_database;
    loaded->files.own_copies = 1;
    loaded->files.folder_option = "--db";
    int status =
        open_callbook_folder(loaded->files, place.folder, announce ? stderr : nullptr, fault);
    if (status != 0)
        tell_unreadable_folder(place, fault);
    // What the names led to as the files were opened, and what the opened
    // data files are.
    if (status == 0) {
        loaded->names = stamps_of_names(*loaded);
        // The names lead to the files the load opened: no link was
        // re-pointed since the folder was resolved.
        if (!(stamps_of_names(*loaded, true) == loaded->names))
            status = changed_while_loading(fault, loaded->files.files[0].index_path);
        for (int t = 0; t < database_types; ++t)
            loaded->data_stamps[t] = stream_stamp(loaded->files.files[t].data_stream);
    }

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
    // newest licence date; each file is held against its index as it is
    // counted.
    today_cache day = day_of(platform.read_clock());
    newest_date newest;
    newest.day = &day;
    date_scan licences;
    licences.newest = &newest;
    key_check checks[database_types];
    for (int t = 0; status == 0 && t < database_types; ++t) {
        database_file& entry = loaded->files.files[t];
        checks[t].type = t;
        file_scan scan;
        scan.entry = &entry;
        scan.check = &checks[t];
        scan.dates = t == 0 ? &licences : nullptr;
        loaded->records[t] = count_block_records(entry.data_stream, entry, loaded->blocks[t],
                                                 scan_file_bytes, &scan);
        scan_file_end(scan);
        file_stamp now = stream_stamp(entry.data_stream);
        bool same = now == loaded->data_stamps[t] && now.size == scan.at &&
                    path_stamp(entry.data_path) == now;
        if (same)
            check_past_end(checks[t], entry, entry.data_stream);
        if (std::ferror(entry.data_stream))
            status = record_io_fault(fault, entry.data_path, "Reading Data file");
        else if (!same)
            status = changed_while_loading(fault, entry.data_path);
        else if (checks[t].wrong_block >= 0) {
            fault = {};
            fault.kind = wrong_key_fault;
            fault.path = entry.data_path;
            fault.numbers[0] = checks[t].wrong_block;
            fault.numbers[1] = entry.numkeys;
            status = 1;
        } else if (t > 0 && checks[t].whole && checks[0].whole &&
                   checks[t].records != checks[0].records) {
            fault = {};
            fault.kind = record_count_fault;
            fault.path = entry.data_path;
            fault.numbers[0] = checks[t].records;
            fault.numbers[1] = checks[0].records;
            status = 1;
        }
    }
    std::memcpy(loaded->newest_licence, newest.field, sizeof loaded->newest_licence);
    // Whether its records include Canada's, whose licence and source are
    // then told; searched on the loader's own streams.
    if (status == 0) {
        char line[line_size];
        search_cursor cursor;
        cursor.source = &loaded->files;
        cursor.line = line;
        search_result canadian = find_canadian_record(cursor);
        if (canadian == search_result::fault) {
            fault = cursor.fault;
            status = fault_status(fault);
        }
        loaded->holds_canada = canadian == search_result::done;
    }
    if (status == 0)
        open_zip_points_of(*loaded, workers);
    // The folder as a whole is still the one read: no name leads elsewhere
    // now (a build that swapped it meanwhile is read again).
    if (status == 0 && !(stamps_of_names(*loaded) == loaded->names))
        status = changed_while_loading(fault, loaded->files.files[0].index_path);
    if (status != 0) {
        release_unlocked(loaded);
        return nullptr;
    }
    std::string located = std::string(1, loaded->files.drive_letter) + ":\\" +
                          loaded->files.data_directory;
    loaded->folder = host_path(located.c_str());
    loaded->written = newest_write(loaded->folder);
    return loaded;
}

// A load that met a folder being swapped tries again, a few times.
constexpr int load_attempts = 3;

}  // namespace

folder_stamps stamps_of_names(const served_database& loaded, bool through_pin)
{
    auto stamp = [through_pin](const char* path) {
        return through_pin ? path_stamp(path) : name_stamp(path);
    };
    folder_stamps stamps;
    for (int t = 0; t < database_types; ++t) {
        const database_file& entry = loaded.files.files[t];
        if (entry.index_path)
            stamps.files[t] = stamp(entry.index_path);
        if (entry.data_path)
            stamps.files[database_types + t] = stamp(entry.data_path);
    }
    if (loaded.files.data_directory)
        stamps.files[2 * database_types] = stamp(zip_points_path(loaded.files).c_str());
    return stamps;
}

bool streams_changed(const served_database& loaded)
{
    for (int t = 0; t < database_types; ++t)
        if (!(stream_stamp(loaded.files.files[t].data_stream) == loaded.data_stamps[t]))
            return true;
    return false;
}

std::shared_ptr<served_database> load_served(const database_place& place, int workers,
                                             bool announce, database_fault& fault)
{
    std::lock_guard<std::mutex> hold(served.loading);
    served_database* loaded = nullptr;
    for (int attempt = 0; !loaded && attempt < load_attempts; ++attempt) {
        fault = {};
        loaded = load_once(place, workers, announce && attempt == 0, fault);
        if (!loaded && fault.kind != changed_fault)
            break;
    }
    if (loaded)
        loaded->countries = load_countries(place, loaded->countries_note, loaded->countries_fatal);
    release_retired_unlocked();
    if (!loaded)
        return nullptr;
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
