// The data files and their indexes: each file sorted and written by a thread
// of its own, in one pass that notes the key of the record in which every
// block offset falls, through a large buffer, under a temporary name.
#include "index_writer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "jobs.h"
#include "platform/platform.h"
#include "sorting.h"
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
    make_index_header(header, type, options.bytes_per_key, static_cast<int>(job.numkeys));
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

    for (std::size_t i = 0; i < final_paths.size(); ++i) {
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

