// The database compiler: record lines are checked and kept in the form they
// are written in, then each data file is one sort of record numbers by a
// precomputed key (the ranks of the fields it sorts by), written in one pass
// that notes the key of the record in which every block offset falls.
#include "builder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <thread>

#include "jobs.h"
#include "platform/platform.h"
#include "text.h"
#include "text_lines.h"
#include "zip_points.h"

namespace {

constexpr const char* field_names[record_fields] = {
    "callsign", "last name", "name suffix", "first name", "middle initial",
    "birth date", "licence date", "field 7", "street", "city",
    "state", "zip code", "licence class", "previous callsign", "previous class",
};

constexpr char blank_state[] = "  ";
constexpr std::size_t write_chunk = 1 << 20;
// Temporary names carry the number of the run that made them, so that no
// two runs at once ever write or remove each other's files.
constexpr char temporary_mark[] = ".kavbuild-tmp";
constexpr char lock_mark[] = ".kavbuild-lock";

std::string temporary_suffix()
{
    return std::string(temporary_mark) + "-" + std::to_string(process_number());
}


std::string upper_text(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = upper_char(c);
    return result;
}

// The field of a line of at most 16 fields whose number is given.
std::string field_message(int number)
{
    return "field " + std::to_string(number) + " (" + field_names[number] + ")";
}

// A redirect's new callsign as a user types it: letters, digits and a
// slash, holding a digit; one written in stored form loses its blanks.
int redirect_target(std::string_view text, std::string& target)
{
    if (text.find(' ') != std::string_view::npos) {
        char stored[stored_size];
        if (stored_form(text, stored) != 0)
            return -1;
        target = plain_form(std::string_view(stored, stored_size));
        return 0;
    }
    bool has_digit = false;
    for (char c : text) {
        if (!is_letter(c) && !is_digit(c) && c != '/')
            return -1;
        has_digit |= is_digit(c);
    }
    if (!has_digit)
        return -1;
    target = upper_text(text);
    return 0;
}

// The parts a record sorts by: a, then b. For the state file a is always
// two characters, so the order is that of the two texts joined.
struct sort_parts {
    std::string_view a;
    std::string_view b;
};

sort_parts parts_of(const record_set& set, const built_record& record, int type)
{
    switch (type) {
    case name_type:
        return {record_field_text(set, record, last_name), record_field_text(set, record, first_name)};
    case state_type: {
        std::string_view st = record_field_text(set, record, state);
        return {st.empty() ? std::string_view(blank_state, 2) : st,
                record_field_text(set, record, city)};
    }
    case zip_type:
        return {record_field_text(set, record, zip), {}};
    default:
        return {};
    }
}

// The stored callsign in index order as a number, its first byte the most
// significant: numbers compare as the callsigns do.
std::uint64_t callsign_number(const record_set& set, const built_record& record)
{
    char ordered[stored_size];
    index_order(set.text.data() + record.offset, ordered);
    std::uint64_t number = 0;
    for (char c : ordered)
        number = (number << 8) | static_cast<unsigned char>(c);
    return number;
}

// The first eight bytes of a text as a number, its first byte the most
// significant, zero bytes after a shorter text. Fields hold no NUL byte, so
// texts compare as these numbers do wherever the numbers differ.
std::uint64_t first_eight(std::string_view text)
{
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i)
        number = (number << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return number;
}

// FNV-1a over a text's bytes.
std::uint32_t text_hash(std::string_view text)
{
    std::uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// The distinct texts of a field, found through a table of open addressing:
// a slot holds 1 + the number of a distinct text, 0 when it is free.
struct text_table {
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(1024, 0);
    std::vector<std::uint32_t> hashes;     // of each distinct text
    std::vector<std::string_view> distinct;
    // Copies of the distinct texts side by side, for the comparisons of
    // the lookups: where the texts first occur lies all over the records.
    std::vector<std::uint32_t> starts{0};
    std::string copies;
};

bool same_text(const text_table& table, std::uint32_t id, std::string_view text)
{
    std::size_t begin = table.starts[id];
    std::size_t length = table.starts[id + 1] - begin;
    if (length != text.size())
        return false;
    const char* copy = table.copies.data() + begin;
    for (std::size_t i = 0; i < length; ++i)
        if (copy[i] != text[i])
            return false;
    return true;
}

void place_text(text_table& table, std::uint32_t id)
{
    std::size_t mask = table.slots.size() - 1;
    std::size_t at = table.hashes[id] & mask;
    while (table.slots[at] != 0)
        at = (at + 1) & mask;
    table.slots[at] = id + 1;
}

std::uint32_t text_number(text_table& table, std::string_view text)
{
    std::uint32_t h = text_hash(text);
    std::size_t mask = table.slots.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
        std::uint32_t slot = table.slots[at];
        if (slot == 0)
            break;
        if (table.hashes[slot - 1] == h && same_text(table, slot - 1, text))
            return slot - 1;
    }
    std::uint32_t id = static_cast<std::uint32_t>(table.distinct.size());
    table.distinct.push_back(text);
    table.hashes.push_back(h);
    table.copies.append(text);
    table.starts.push_back(static_cast<std::uint32_t>(table.copies.size()));
    if (table.distinct.size() * 2 > table.slots.size()) {
        table.slots.assign(table.slots.size() * 2, 0);
        for (std::uint32_t k = 0; k <= id; ++k)
            place_text(table, k);
    } else {
        place_text(table, id);
    }
    return id;
}

// Ranks of texts: equal texts share one number, and the numbers follow the
// texts' byte order, so that records compare by a field as its ranks do.
// Fields repeat a lot (names, cities, zip codes), so only the distinct
// texts are sorted as texts.
std::vector<std::uint32_t> text_ranks(const std::vector<std::string_view>& texts)
{
    text_table table;
    std::vector<std::uint32_t> ranks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        ranks[i] = text_number(table, texts[i]);
    // Distinct texts can be many, so they are sorted by their first eight
    // bytes as a number first.
    const std::vector<std::string_view>& distinct = table.distinct;
    std::vector<std::uint64_t> prefixes(distinct.size());
    for (std::size_t k = 0; k < distinct.size(); ++k)
        prefixes[k] = first_eight(distinct[k]);
    std::vector<std::uint32_t> by_text(distinct.size());
    for (std::size_t k = 0; k < by_text.size(); ++k)
        by_text[k] = static_cast<std::uint32_t>(k);
    std::sort(by_text.begin(), by_text.end(), [&](std::uint32_t x, std::uint32_t y) {
        if (prefixes[x] != prefixes[y])
            return prefixes[x] < prefixes[y];
        return distinct[x] < distinct[y];
    });
    std::vector<std::uint32_t> rank_of(distinct.size());
    for (std::size_t p = 0; p < by_text.size(); ++p)
        rank_of[by_text[p]] = static_cast<std::uint32_t>(p);
    for (std::uint32_t& r : ranks)
        r = rank_of[r];
    return ranks;
}

// A record's place in the sort: its whole key as one number (the callsign,
// or the ranks of the two parts), then its record number.
struct sort_entry {
    std::uint64_t key;
    std::uint64_t rest;     // the zip file: the rank of the zip code past its first eight bytes
    std::uint32_t record;
    std::uint32_t offset;   // of the record's text, and its length: what the
    std::uint32_t length;   // writing needs, without looking up the record
};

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

// One data file and its index, built by a thread of its own. The counts
// tell the thread that shows the progress line how far the file has got.
struct file_job {
    int type = 0;
    long size = 0;          // of the data file, line ends counted
    long numkeys = 0;
    std::string data_path;  // the temporary names
    std::string index_path;
    std::atomic<int> writing{0};
    std::atomic<int> finished{0};
    std::atomic<long> offset{0};
    std::atomic<long> written{0};
    int result = 0;
    std::string reason;
};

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

// The records of a type's data file in their order (ties in input order).
std::vector<sort_entry> sorted_entries(const record_set& set, int type)
{
    std::vector<sort_entry> entries;
    entries.reserve(set.records.size());
    for (std::size_t i = 0; i < set.records.size(); ++i) {
        const built_record& record = set.records[i];
        if (record.redirect && type != callsign_type)
            continue;
        entries.push_back({0, 0, static_cast<std::uint32_t>(i), record.offset, record.length});
    }
    if (type == callsign_type) {
        for (sort_entry& e : entries)
            e.key = callsign_number(set, set.records[e.record]);
    } else if (type == zip_type) {
        // Zip codes are nearly all different where they have nine digits:
        // their first eight bytes go into the key as they stand, and only
        // what follows them is ranked.
        std::vector<std::string_view> tails(entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            std::string_view code = record_field_text(set, set.records[entries[k].record], zip);
            entries[k].key = first_eight(code);
            tails[k] = code.size() > 8 ? code.substr(8) : std::string_view();
        }
        std::vector<std::uint32_t> rank = text_ranks(tails);
        for (std::size_t k = 0; k < entries.size(); ++k)
            entries[k].rest = rank[k];
    } else {
        // The order is that of part a, then part b: the ranks of a in the
        // high half of the key and those of b in the low half.
        std::vector<std::string_view> a(entries.size());
        std::vector<std::string_view> b(entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            sort_parts parts = parts_of(set, set.records[entries[k].record], type);
            a[k] = parts.a;
            b[k] = parts.b;
        }
        std::vector<std::uint32_t> rank_a = text_ranks(a);
        std::vector<std::uint32_t> rank_b = text_ranks(b);
        for (std::size_t k = 0; k < entries.size(); ++k)
            entries[k].key = (static_cast<std::uint64_t>(rank_a[k]) << 32) | rank_b[k];
    }
    // The record number breaks ties, which keeps equal keys in input order.
    std::sort(entries.begin(), entries.end(), [](const sort_entry& x, const sort_entry& y) {
        if (x.key != y.key)
            return x.key < y.key;
        return x.rest != y.rest ? x.rest < y.rest : x.record < y.record;
    });
    return entries;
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

// The folders that a link of this name has been pointed at: NAME.kavbuild-N.
constexpr char generation_mark[] = ".kavbuild-";

long generation_of(const std::string& entry, const std::string& base)
{
    std::string prefix = base + generation_mark;
    if (entry.size() <= prefix.size() || entry.size() > prefix.size() + 9 ||
        entry.compare(0, prefix.size(), prefix) != 0)
        return 0;
    long number = 0;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        if (!is_digit(entry[i]))
            return 0;
        number = number * 10 + (entry[i] - '0');
    }
    return number;
}

// A database that a running kav may be reading is never changed in place:
// the output folder is a link to a folder of its own, and a rebuild writes
// a new folder beside it, carries over the other files of the old one (the
// help and start-up files, other packages), and re-points the link with one
// rename. The folder the link left stays until the next rebuild, so that a
// kav that has just resolved the link can still open its files; older ones
// are removed.
int write_and_swap(const record_set& set, const build_options& options, const std::string& out,
                   file_job (&jobs)[database_types], std::string& reason)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path link(out);
    fs::path parent = link.parent_path().empty() ? fs::path(".") : link.parent_path();
    std::string base = link.filename().string();
    fs::create_directories(parent, error);
    if (error) {
        reason = "cannot make the folder " + parent.string() + ": " + error.message();
        return -1;
    }
    long newest = 0;
    for (auto it = fs::directory_iterator(parent, error); !error && it != fs::directory_iterator();
         it.increment(error))
        newest = std::max(newest, generation_of(it->path().filename().string(), base));
    std::string fresh_name = base + generation_mark + std::to_string(newest + 1);
    fs::path fresh = parent / fresh_name;
    if (!fs::create_directory(fresh, error)) {
        reason = "cannot make the folder " + fresh.string() + ": " +
                 (error ? error.message() : std::string("it is there already"));
        return -1;
    }
    struct unfinished {
        fs::path folder;
        ~unfinished()
        {
            std::error_code ignored;
            if (!folder.empty())
                fs::remove_all(folder, ignored);
        }
    } guard{fresh};

    if (write_into_folder(set, options, fresh.string(), jobs, reason) != 0)
        return -1;

    fs::path current;
    if (fs::is_symlink(fs::symlink_status(link, error))) {
        fs::path target = fs::read_symlink(link, error);
        if (!error)
            current = target.is_absolute() ? target : parent / target;
    }
    if (!current.empty() && fs::is_directory(current, error)) {
        for (auto it = fs::directory_iterator(current, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            std::string name = it->path().filename().string();
            // A temporary of a build that was killed is not carried over.
            bool ours = name.find(temporary_mark) != std::string::npos;
            for (int type = 0; type < database_types && !ours; ++type)
                ours = same_any_case(name, data_file_name(options.package, type)) ||
                       same_any_case(name, index_file_name(options.package, type));
            if (!options.zip_points.empty())
                ours = ours || same_any_case(name, zip_points_file_name(options.package));
            if (ours)
                continue;
            std::error_code copy_error;
            fs::copy(it->path(), fresh / name,
                     fs::copy_options::recursive | fs::copy_options::create_hard_links, copy_error);
            if (copy_error) {
                fs::remove_all(fresh / name, copy_error);
                fs::copy(it->path(), fresh / name, fs::copy_options::recursive, copy_error);
            }
            if (copy_error) {
                reason = "cannot carry " + it->path().string() + " over into " + fresh.string() +
                         ": " + copy_error.message();
                return -1;
            }
        }
        if (error) {
            reason = "cannot read the folder " + current.string() + ": " + error.message();
            return -1;
        }
    }

    std::error_code ignored;
    fs::path pointer = parent / ("." + base + ".kavbuild-link-" + std::to_string(process_number()));
    fs::remove(pointer, error);
    fs::create_directory_symlink(fresh_name, pointer, error);
    if (!error) {
        fs::rename(pointer, link, error);
    } else if (current.empty() &&
               fs::symlink_status(link, ignored).type() == fs::file_type::not_found) {
        // Where the host makes no links (Windows, unless the user may), a
        // first build's folder takes the name itself; a rebuild then
        // writes into it, renaming its files into place one by one.
        error.clear();
        fs::rename(fresh, link, error);
    }
    if (error) {
        reason = "cannot point " + out + " at " + fresh.string() + ": " + error.message();
        fs::remove(pointer, error);
        return -1;
    }
    guard.folder.clear();

    // The new database stands: what is left is tidying, which the next
    // build does again should memory run out here.
    try {
        std::string kept = current.empty() ? std::string() : current.filename().string();
        std::vector<fs::path> older;
        for (auto it = fs::directory_iterator(parent, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            std::string name = it->path().filename().string();
            if (generation_of(name, base) > 0 && name != fresh_name && name != kept)
                older.push_back(it->path());
        }
        for (const fs::path& folder : older)
            fs::remove_all(folder, error);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

}  // namespace

bool valid_package(const std::string& package)
{
    if (package.empty() || package.size() > static_cast<std::size_t>(max_package_length))
        return false;
    for (char c : package)
        if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-')
            return false;
    return true;
}

std::string package_refusal(const std::string& package)
{
    return "package name '" + package + "' must be 1 to 32 letters, digits, '_' or '-'";
}

int add_record_line(record_set& set, std::string_view line, std::string& reason)
{
    std::string_view fields[record_fields];
    int count = 0;
    long total = 1;
    for (char c : line)
        total += c == ',';
    if (total > record_fields) {
        reason = "more than 15 fields (" + std::to_string(total) + ")";
        return -1;
    }
    for (std::size_t begin = 0;;) {
        std::size_t end = line.find(',', begin);
        if (end == std::string_view::npos) {
            fields[count++] = line.substr(begin);
            break;
        }
        fields[count++] = line.substr(begin, end - begin);
        begin = end + 1;
    }
    for (int i = 0; i < count; ++i) {
        for (char c : fields[i])
            if (static_cast<unsigned char>(c) < ' ') {
                reason = "control character (code " + std::to_string(static_cast<unsigned char>(c)) +
                         ") in " + field_message(i);
                return -1;
            }
        if (fields[i].size() > static_cast<std::size_t>(max_field_length)) {
            reason = field_message(i) + " is " + std::to_string(static_cast<long>(fields[i].size())) +
                     " characters long; at most 127 fit";
            return -1;
        }
    }
    char stored[stored_size];
    if (stored_form(fields[0], stored) != 0) {
        reason = "callsign '" + std::string(fields[0]) +
                 "' does not fit the stored form (a prefix of 1 or 2 letters, a digit, "
                 "a suffix of 1 to 3 letters)";
        return -1;
    }

    // The line as written is composed in a buffer that keeps its room from
    // one record to the next: a million records make no million allocations.
    thread_local std::string written;
    written.assign(stored, stored_size);
    built_record record;
    record.offset = static_cast<std::uint32_t>(set.text.size());
    bool redirect = count == 2 && std::any_of(fields[1].begin(), fields[1].end(), is_digit);
    if (redirect) {
        std::string target;
        if (redirect_target(fields[1], target) != 0) {
            reason = "redirect target '" + std::string(fields[1]) + "' is not a callsign";
            return -1;
        }
        written += ',';
        written += target;
        if (written.size() + 1 > static_cast<std::size_t>(max_redirect_line)) {
            reason = "redirect record '" + written + "' would be " +
                     std::to_string(static_cast<long>(written.size() + 1)) +
                     " characters long with its line feed; under 20 it is a redirect, "
                     "longer it reads as a normal record";
            return -1;
        }
        record.redirect = 1;
        record.start[1] = static_cast<std::uint8_t>(stored_size + 1);
        record.start[2] = static_cast<std::uint8_t>(written.size() + 1);
    } else {
        if (count > state && !fields[state].empty() && fields[state].size() != 2) {
            reason = "state '" + std::string(fields[state]) + "' is neither empty nor two characters";
            return -1;
        }
        for (int i = 1; i < record_fields; ++i) {
            record.start[i] = static_cast<std::uint8_t>(std::min<std::size_t>(written.size() + 1, 255));
            written += ',';
            if (i < count)
                written += fields[i];
        }
        if (written.size() > static_cast<std::size_t>(max_line_length)) {
            reason = "line is " + std::to_string(static_cast<long>(written.size())) +
                     " characters long as written; at most 254 fit";
            return -1;
        }
        record.start[record_fields] = static_cast<std::uint8_t>(written.size() + 1);
    }
    // Every data file holds nearly all records, so their text must stay
    // within the reach of an index (and of the offsets kept here).
    if (set.text.size() + written.size() + 2 * (set.records.size() + 1) >
        static_cast<std::size_t>(max_block_offset)) {
        reason = "the records pass 2147483647 bytes, more than an index can reach";
        return -1;
    }
    record.length = static_cast<std::uint8_t>(written.size());
    set.text += written;
    set.records.push_back(record);
    set.redirects += record.redirect;
    return 0;
}

std::string_view record_field_text(const record_set& set, const built_record& record, int number)
{
    if (number < 0 || number >= record_fields)
        return {};
    if (record.redirect && number > 1)
        return {};
    const char* line = set.text.data() + record.offset;
    if (number == 0)
        return std::string_view(line, stored_size);
    std::size_t begin = record.start[number];
    std::size_t end = record.start[number + 1] - 1u;
    return std::string_view(line + begin, end - begin);
}

std::string sort_key(const record_set& set, const built_record& record, int type)
{
    if (type == callsign_type) {
        char ordered[stored_size];
        index_order(set.text.data() + record.offset, ordered);
        return std::string(ordered, stored_size);
    }
    sort_parts parts = parts_of(set, record, type);
    std::string key(parts.a);
    if (type == name_type)
        key += '\0';
    key += parts.b;
    return key;
}

std::string index_key(const record_set& set, const built_record& record, int type)
{
    std::string key;
    switch (type) {
    case callsign_type:
        key.assign(set.text.data() + record.offset, stored_size);
        break;
    case name_type:
        key = record_field_text(set, record, last_name).substr(0, 16);
        break;
    case state_type: {
        sort_parts parts = parts_of(set, record, type);
        key = parts.a;
        key += parts.b.substr(0, 6);
        break;
    }
    case zip_type:
        key = record_field_text(set, record, zip).substr(0, 5);
        break;
    default:
        break;
    }
    key.resize(static_cast<std::size_t>(index_key_lengths[type]), '\0');
    return key;
}

std::vector<std::uint32_t> sorted_records(const record_set& set, int type)
{
    std::vector<std::uint32_t> order;
    for (const sort_entry& e : sorted_entries(set, type))
        order.push_back(e.record);
    return order;
}

std::string data_file_name(const std::string& package, int type)
{
    return database_file_name(package, type_letters[type], data_extension);
}

std::string index_file_name(const std::string& package, int type)
{
    return database_file_name(package, type_letters[type], index_extension);
}

std::string zip_points_file_name(const std::string& package)
{
    return package + zip_points_suffix;
}

int check_output_folder(const std::string& directory, std::string& reason)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::absolute(directory, error);
    // A link is re-pointed at a new folder made beside it.
    if (fs::is_symlink(fs::symlink_status(folder, error)))
        folder = folder.parent_path();
    fs::path made;          // the outermost folder that did not exist
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        made = p;
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(folder, error);
    if (error) {
        reason = "cannot make the folder " + directory + ": " + error.message();
        return -1;
    }
    std::string probe = (folder / (std::string(default_package) + temporary_suffix())).string();
    bool writable;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        writable = out.is_open() && (out << "x") && (out.flush(), static_cast<bool>(out));
    }
    int code = last_error();
    fs::remove(probe, error);
    if (!made.empty())
        fs::remove_all(made, error);
    if (!writable) {
        reason = "cannot write into the folder " + directory + ": " + error_text(code);
        return -1;
    }
    return 0;
}

std::string output_lock_path(const std::string& directory)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path out = fs::absolute(directory, error).lexically_normal();
    if (!out.has_filename())
        out = out.parent_path();
    // A real folder is written in place and is itself locked; a link is
    // re-pointed (and a missing folder made) by a rename in its parent,
    // where its lock file lies beside it.
    if (fs::is_directory(fs::symlink_status(out, error)) || !out.has_filename() ||
        out.filename() == "..")
        return out.string();
    return (out.parent_path() / ("." + out.filename().string() + lock_mark)).string();
}

int write_database(const record_set& set, const build_options& options, std::string& reason)
{
    if (options.bytes_per_key < 1 || options.bytes_per_key > max_header_number) {
        reason = "bytes per key must be a number from 1 to 9999999";
        return -1;
    }
    if (!valid_package(options.package)) {
        reason = package_refusal(options.package);
        return -1;
    }
    const long line_end = options.crlf ? 2 : 1;
    const long per_key = options.bytes_per_key;

    // Every check comes before the first file is made. A file's size does
    // not depend on its order, so the checks need no sorting.
    file_job jobs[database_types];
    for (int type = 0; type < database_types; ++type) {
        file_job& job = jobs[type];
        job.type = type;
        long size = 0;
        for (const built_record& record : set.records)
            if (!record.redirect || type == callsign_type)
                size += record.length + line_end;
        job.size = size;
        // An index needs two keys to be searched; keys past the end of a
        // small file repeat its last key.
        job.numkeys = std::max(2L, (size + per_key - 1) / per_key);
        std::string name = data_file_name(options.package, type);
        if (job.numkeys > max_header_number) {
            reason = name + " would need " + std::to_string(job.numkeys) +
                     " index keys; at most 9999999 fit the index header (use a larger "
                     "--bytes-per-key)";
            return -1;
        }
        if ((job.numkeys - 1) * per_key > max_block_offset) {
            reason = name + " would be " + std::to_string(size) +
                     " bytes; its blocks lie beyond the 2147483647-byte reach of an index";
            return -1;
        }
    }

    namespace fs = std::filesystem;
    std::string out = options.directory;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    std::error_code error;
    fs::file_status status = fs::symlink_status(out, error);
    if (fs::is_directory(status))
        return write_into_folder(set, options, out, jobs, reason);
    if (fs::is_symlink(status) || status.type() == fs::file_type::not_found)
        return write_and_swap(set, options, out, jobs, reason);
    return write_into_folder(set, options, out, jobs, reason);
}
