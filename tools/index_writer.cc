// The data files and their indexes: each file sorted and written by a thread
// of its own, in one pass that notes the key of the record in which every
// block offset falls, through a large buffer, under a temporary name.
#include "index_writer.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "jobs.h"
#include "platform/platform.h"
#include "sorting.h"
#include "text.h"
#include "zip_points.h"

namespace {

constexpr std::size_t write_chunk = 1 << 20;

// The records are written in sorted order, from all over memory: the
// processor is asked early for the text of the record a few places ahead.
void prefetch_ahead(const record_set& set, const std::vector<sort_entry>& order, std::size_t i)
{
#if defined(__GNUC__)
    constexpr std::size_t distance = 16;
    if (i + distance < order.size()) {
        const char* text = set.text.data() + order[i + distance].offset;
        __builtin_prefetch(text);
        __builtin_prefetch(text + 64);
    }
#else
    (void)set;
    (void)order;
    (void)i;
#endif
}

struct temporary_files {
    std::vector<std::string> paths;
    ~temporary_files()
    {
        std::error_code ignored;
        for (auto& p : paths)
            std::filesystem::remove(p, ignored);
    }
};

// A data or index file written through a large buffer.
struct output_file {
    std::ofstream stream;
    std::string buffer;
    std::string path;
};

bool flush_output(output_file& out)
{
    out.stream.write(out.buffer.data(), static_cast<std::streamsize>(out.buffer.size()));
    out.buffer.clear();
    return static_cast<bool>(out.stream);
}

int open_output(output_file& out, const std::string& path, std::string& reason)
{
    out.path = path;
    out.stream.open(path, std::ios::binary | std::ios::trunc);
    if (!out.stream.is_open()) {
        reason = "cannot write " + path + ": " + error_text(last_error());
        return -1;
    }
    out.buffer.reserve(write_chunk + line_size + 2);
    return 0;
}

int close_output(output_file& out, std::string& reason)
{
    bool good = flush_output(out);
    out.stream.close();
    if (!good || out.stream.fail()) {
        reason = "cannot write " + out.path + ": " + error_text(last_error());
        return -1;
    }
    return 0;
}

int write_file(const record_set& set, const build_options& options, file_job& job,
               const std::vector<sort_entry>& order)
{
    const int type = job.type;
    const long per_key = options.bytes_per_key;
    const long line_end = options.crlf ? 2 : 1;
    const char* ending = options.crlf ? "\r\n" : "\n";
    const int keylen = index_key_lengths[type];
    std::string keys;
    keys.reserve(static_cast<std::size_t>(job.numkeys * keylen));

    output_file data;
    if (open_output(data, job.data_path, job.reason) != 0)
        return -1;
    long offset = 0;
    long written = 0;
    std::string last_key(static_cast<std::size_t>(keylen), '\0');
    for (std::size_t i = 0; i < order.size(); ++i) {
        prefetch_ahead(set, order, i);
        const sort_entry& entry = order[i];
        long length = static_cast<long>(entry.length) + line_end;
        // Key i is the key of the record in which offset i * per_key falls.
        long next = static_cast<long>(keys.size() / static_cast<std::size_t>(keylen)) * per_key;
        if (next < offset + length) {
            std::string key = index_key(set, set.records[entry.record], type);
            while (next < offset + length) {
                keys += key;
                next += per_key;
            }
        }
        data.buffer.append(set.text, entry.offset, entry.length);
        data.buffer += ending;
        if (data.buffer.size() >= write_chunk && !flush_output(data)) {
            job.reason = "cannot write " + data.path + ": " + error_text(last_error());
            return -1;
        }
        offset += length;
        if ((++written & 0xffff) == 0) {
            job.offset.store(offset, std::memory_order_relaxed);
            job.written.store(written, std::memory_order_relaxed);
        }
    }
    if (close_output(data, job.reason) != 0)
        return -1;
    if (!order.empty())
        last_key = index_key(set, set.records[order.back().record], type);
    while (static_cast<long>(keys.size() / static_cast<std::size_t>(keylen)) < job.numkeys)
        keys += last_key;

    output_file index;
    if (open_output(index, job.index_path, job.reason) != 0)
        return -1;
    char header[header_size];
    make_index_header(header, type, options.bytes_per_key, static_cast<int>(job.numkeys), job.build_id);
    index.buffer.assign(header, header_size);
    index.buffer += keys;
    return close_output(index, job.reason);
}

void build_file(const record_set& set, const build_options& options, file_job& job)
{
    // Finished however it ends (memory may run out), so that the progress
    // line stops watching it.
    struct finish {
        file_job& job;
        ~finish() { job.finished.store(1); }
    } finishing{job};
    std::vector<sort_entry> order = sorted_entries(set, job.type);
    job.writing.store(1);
    job.result = write_file(set, options, job, order);
}

// Shows the progress line while the threads work: the first file still
// being sorted, or else the file that has got least far.
void watch_jobs(progress_line& progress, const std::string& package, long records,
                file_job (&jobs)[database_types])
{
    constexpr auto poll_interval = std::chrono::milliseconds(50);
    for (;;) {
        const file_job* shown = nullptr;
        bool sorting = false;
        double least = 2.0;
        for (const file_job& job : jobs) {
            if (job.finished.load())
                continue;
            if (!job.writing.load()) {
                shown = &job;
                sorting = true;
                break;
            }
            double part = job.size > 0 ? static_cast<double>(job.offset.load()) / static_cast<double>(job.size) : 1.0;
            if (part < least) {
                least = part;
                shown = &job;
            }
        }
        if (!shown)
            return;
        std::string name = data_file_name(package, shown->type);
        if (sorting)
            show_progress(progress, ("Sorting " + name).c_str(), shown->type, database_types,
                          records, "records");
        else
            show_progress(progress, ("Writing " + name).c_str(), shown->offset.load(), shown->size,
                          shown->written.load(), "records");
        std::this_thread::sleep_for(poll_interval);
    }
}

}  // namespace

std::string temporary_suffix()
{
    return std::string(temporary_mark) + "-" + std::to_string(process_number());
}

std::vector<std::size_t> rename_order(std::size_t files)
{
    std::vector<std::size_t> order{1};
    for (std::size_t i = 0; i < files; ++i)
        if (i % 2 == 0 || i >= static_cast<std::size_t>(database_types * 2))
            order.push_back(i);
    for (int type = 1; type < database_types; ++type)
        order.push_back(static_cast<std::size_t>(type * 2 + 1));
    return order;
}

long temporary_maker(const std::string& name)
{
    for (const char* mark : {".kavbuild-tmp-", ".kavbuild-link-"}) {
        std::size_t at = name.rfind(mark);
        if (at == std::string::npos)
            continue;
        std::size_t from = at + std::strlen(mark);
        if (from == name.size() || name.size() - from > 18)
            continue;
        long number = 0;
        auto [stop, error] = std::from_chars(name.data() + from, name.data() + name.size(), number);
        if (error == std::errc{} && stop == name.data() + name.size() && is_digit(name[from]))
            return number;
    }
    return 0;
}

int remove_stale_temporaries(const std::string& folder, const std::string& prefix)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> stale;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        long maker = temporary_maker(name);
        std::error_code ignored;
        // Only files and links: a folder of that name is nobody's temporary.
        if (maker > 0 && maker != process_number() && !process_running(maker) &&
            !fs::is_directory(fs::symlink_status(it->path(), ignored)))
            stale.push_back(it->path());
    }
    int removed = 0;
    for (const fs::path& path : stale)
        removed += fs::remove(path, error) ? 1 : 0;
    return removed;
}

void new_build_id(char id[build_id_size])
{
    // Clock, process and the host's random source: two builds, even of one
    // moment, differ.
    std::random_device random;
    std::uint64_t seed = static_cast<std::uint64_t>(
                             std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (static_cast<std::uint64_t>(process_number()) << 40) ^
                         (static_cast<std::uint64_t>(random()) << 16) ^
                         static_cast<std::uint64_t>(
                             std::chrono::system_clock::now().time_since_epoch().count());
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < build_id_size; ++i) {
        seed ^= seed >> 33;
        seed *= 0xff51afd7ed558ccdull;
        seed ^= seed >> 33;
        id[i] = digits[seed % 36];
    }
}

// Writes the eight files into folder under temporary names and renames
// them when all are complete.
int write_into_folder(const record_set& set, const build_options& options, const std::string& folder,
                      file_job (&jobs)[database_types], std::string& reason)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        reason = "cannot make the folder " + folder + ": " + error.message();
        return -1;
    }
    temporary_files temporaries;
    char build_id[build_id_size];
    new_build_id(build_id);
    for (file_job& job : jobs)
        std::memcpy(job.build_id, build_id, build_id_size);
    std::string finals[database_types * 2];
    for (int type = 0; type < database_types; ++type) {
        finals[type * 2] = folder + "/" + data_file_name(options.package, type);
        finals[type * 2 + 1] = folder + "/" + index_file_name(options.package, type);
        temporaries.paths.push_back(finals[type * 2] + temporary_suffix());
        temporaries.paths.push_back(finals[type * 2 + 1] + temporary_suffix());
        jobs[type].data_path = temporaries.paths[static_cast<std::size_t>(type * 2)];
        jobs[type].index_path = temporaries.paths[static_cast<std::size_t>(type * 2 + 1)];
    }

    // The four files are sorted and written at the same time, one thread
    // each: they share only the records, which nothing changes now.
    job_threads threads;
    for (file_job& job : jobs)
        start_job(threads, [&set, &options, &job] { build_file(set, options, job); });
    // Without a line to show (standard error is no terminal) nothing is
    // watched, so the threads are joined the moment they are done rather
    // than at the watcher's next look.
    if (options.progress && options.progress->enabled)
        watch_jobs(*options.progress, options.package, static_cast<long>(set.records.size()), jobs);
    join_jobs(threads);
    for (const file_job& job : jobs) {
        if (job.result != 0) {
            reason = job.reason;
            return -1;
        }
    }
    std::vector<std::string> final_paths(finals, finals + database_types * 2);
    if (!options.zip_points.empty()) {
        final_paths.push_back(folder + "/" + zip_points_file_name(options.package));
        temporaries.paths.push_back(final_paths.back() + temporary_suffix());
        output_file out;
        if (open_output(out, temporaries.paths.back(), reason) != 0)
            return -1;
        out.buffer = options.zip_points;
        if (close_output(out, reason) != 0)
            return -1;
    }

    for (std::size_t i : rename_order(final_paths.size())) {
        std::filesystem::rename(temporaries.paths[i], final_paths[i], error);
        if (error) {
            reason = "cannot rename " + temporaries.paths[i] + " to " + final_paths[i] + ": " +
                     error.message();
            return -1;
        }
    }
    return 0;
}

std::string data_file_name(const std::string& package, int type)
{
    return database_file_name(package, type_letters[type], data_extension);
}

std::string index_file_name(const std::string& package, int type)
{
    return database_file_name(package, type_letters[type], index_extension);
}

