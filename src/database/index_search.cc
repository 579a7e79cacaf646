// Index search: finds where a run of records can begin by halving the
// in-memory key table, then reads the data file forward line by line. A
// fault is handed back in the cursor, never reported here.
#include "database/index_search.h"

#include <cstring>

#include "database/faults.h"
#include "database/files.h"
#include "database/format.h"
#include "platform/platform.h"

namespace {

// More than any record line and the line after it: the room the placement
// check gives a scan beyond the next block.
constexpr long long placement_slack = 4 * line_size;

// One search over one file's key table. The key copy has a byte beyond the
// 20 a key may fill, so that even a key of the full length reaches the
// comparer terminated.
struct key_search {
    const search_request& request;
    const char* keys;
    int keylen;
    char copy[key_copy_size + 1];

    // The copy of key k: its bytes up to keylen or its first NUL, zero
    // bytes behind them.
    const char* load(int k)
    {
        const char* key = keys + static_cast<std::size_t>(k) * static_cast<std::size_t>(keylen);
        int j = 0;
        for (; j < keylen && key[j]; ++j)
            copy[j] = key[j];
        std::memset(copy + j, 0, sizeof copy - static_cast<std::size_t>(j));
        return copy;
    }

    // The comparer's answer for key k.
    int compare(int k) { return request.compare_key(request, load(k)); }

    // Whether key k falls in the request's run (key_in_run is set).
    int in_run(int k) { return request.key_in_run(request, load(k)); }
};

key_search search_of(const search_request& request, const database_file& entry)
{
    return {request, entry.keys, entry.keylen < key_copy_size ? entry.keylen : key_copy_size, {}};
}

// The block in which the requested run can begin: the one before the first
// key that the request does not sort after (block 0 when there is none
// before it). With a next_after, it is set when the key after that block
// sorts after the request, so that the run must end before the record of
// that key.
int find_block(const search_request& request, const database_file& entry, int* next_after)
{
    if (next_after)
        *next_after = 0;
    int numkeys = entry.numkeys;
    // A single key has no halving to do: its one block holds everything.
    if (numkeys < 2)
        return 0;
    key_search search = search_of(request, entry);

    // Halving: i stays within 0 .. numkeys - 2, since the moves add up to
    // less than the first step.
    int step = numkeys / 2;
    int i = step - 1;
    int r = 0;
    for (;;) {
        r = search.compare(i);
        if (r == 0)
            break;
        int odd = step % 2;
        step /= 2;
        if (step == 0)
            break;
        if (r > 0)
            i += step + odd;
        else
            i -= step + odd;
    }

    if (r == 0) {
        // A run of equal keys may span many blocks; its records can begin
        // in the block before the first of them.
        if (i > 0) {
            do
                --i;
            while (i > 0 && search.compare(i) == 0);
        }
        return i;
    }

    int last = numkeys - 1;
    if (i < last && search.compare(i) > 0) {
        do
            ++i;
        while (i < last && search.compare(i) > 0);
    }
    if (i > 0 && search.compare(i) <= 0) {
        do
            --i;
        while (i > 0 && search.compare(i) <= 0);
    }
    if (next_after)
        *next_after = i + 1 < numkeys && search.compare(i + 1) < 0;
    return i;
}

// The fault of a data file that holds less than its index needs.
void cut_short(database_fault& fault, const database_file& entry, long long size,
               long long needed)
{
    fault = {};
    fault.kind = cut_short_fault;
    fault.path = entry.data_path ? entry.data_path : "";
    fault.numbers[0] = size;
    fault.numbers[1] = needed;
}

// For a reader that checks its files: the end of a data file met before the
// last block's start, or a failed read, is a fault, not the end of a run.
// False when the end is the file's own; true with cursor.fault recorded.
bool end_is_fault(search_cursor& cursor, const database_file& entry, std::FILE* stream)
{
    if (!cursor.source->own_copies)
        return false;
    if (std::ferror(stream)) {
        record_io_fault(cursor.fault, entry.data_path, "Reading Data file");
        // A seek does not clear a stream's error: cleared here, the next
        // search reads afresh and is told of a fault only when it meets one.
        std::clearerr(stream);
        return true;
    }
    long long needed = data_bytes_needed(entry);
    long long size = platform.stream_size(stream);
    if (size >= 0 && size < needed) {
        cut_short(cursor.fault, entry, size, needed);
        return true;
    }
    return false;
}

// The fault of a data file that is no longer the one loaded, recorded:
// cut short when it now holds less than its index needs, else changed.
void changed_file(search_cursor& cursor, const database_file& entry, const file_stamp& now)
{
    long long needed = data_bytes_needed(entry);
    if (now.size >= 0 && now.size < needed) {
        cut_short(cursor.fault, entry, now.size, needed);
        return;
    }
    cursor.fault = {};
    cursor.fault.kind = changed_fault;
    cursor.fault.path = entry.data_path ? entry.data_path : "";
}

// A search of source after one of its files was found changed: true, with
// the fault recorded at once, naming the file that changed.
bool known_changed(search_cursor& cursor, const database_file& entry)
{
    if (!cursor.files_changed || !cursor.files_changed->load(std::memory_order_relaxed))
        return false;
    file_stamp now = stream_stamp(entry.data_stream);
    int t = static_cast<int>(&entry - cursor.source->files);
    if (cursor.loaded_stamps && now == cursor.loaded_stamps[t]) {
        // Another of the files changed: the search names that one.
        for (int other = 0; other < database_types; ++other) {
            const database_file& file = cursor.source->files[other];
            file_stamp stamp = stream_stamp(file.data_stream);
            if (!(stamp == cursor.loaded_stamps[other])) {
                changed_file(cursor, file, stamp);
                return true;
            }
        }
    }
    changed_file(cursor, entry, now);
    return true;
}

// A result that says the run ended (or never began) is trusted only while
// the file that the cursor read is the one loaded: else a fault.
search_result verified_end(search_cursor& cursor, search_result result)
{
    if (!cursor.loaded_stamps || !cursor.current)
        return result;
    const database_file& entry = *cursor.current;
    int t = static_cast<int>(&entry - cursor.source->files);
    file_stamp now = stream_stamp(entry.data_stream);
    if (now == cursor.loaded_stamps[t])
        return result;
    if (cursor.files_changed)
        cursor.files_changed->store(true, std::memory_order_relaxed);
    changed_file(cursor, entry, now);
    return search_result::fault;
}

// One more line taken from the cursor's budget: false once the budget is
// spent, with a budget_fault recorded.
bool spend_line(search_cursor& cursor)
{
    if (cursor.lines_left < 0)
        return true;
    if (cursor.lines_left == 0) {
        cursor.fault = {};
        cursor.fault.kind = budget_fault;
        return false;
    }
    --cursor.lines_left;
    return true;
}

// The records the sink would drop, when the search may pass over blocks
// in their place: the request's matcher takes whole key runs, and the sink
// can be told. 0 otherwise.
long records_to_pass(const search_request& request, const search_cursor& cursor,
                     record_sink* sink)
{
    if (!sink || !request.key_in_run || !cursor.counts || !sink->records_to_drop ||
        !sink->passed_over)
        return 0;
    return sink->records_to_drop(*sink);
}

// The counts of entry's blocks while they still fit its file: counted for
// as many blocks as the index has, and the file that the entry's own data
// stream reads still of the stamp it had then. Null otherwise, and the run
// is read.
const block_counts* fitting_counts(const search_cursor& cursor, const database_file& entry)
{
    if (!cursor.counts || entry.numkeys < 2 || entry.bytesperkey < 1 || !entry.data_stream)
        return nullptr;
    const block_counts& counts = cursor.counts[&entry - cursor.source->files];
    if (counts.before.size() != static_cast<std::size_t>(entry.numkeys) + 1)
        return nullptr;
    file_stamp now = stream_stamp(entry.data_stream);
    if (now.size < 0 || !(now == counts.stamp))
        return nullptr;
    return &counts;
}

// Passes over whole blocks of the run from block from on, all of whose
// records lie ahead of the reader, as far as the sink would drop every
// record of them, and tells the sink how many it passed over (*passed).
// Returns the block where reading resumes: from when none was passed over.
int pass_over(const search_request& request, const database_file& entry,
              const block_counts& counts, record_sink& sink, long drop, int from, long* passed)
{
    *passed = 0;
    key_search search = search_of(request, entry);
    int last = entry.numkeys - 1;
    if (from >= last || !search.in_run(from))
        return from;
    // The keys that fall in the run are one stretch of the index, which
    // key from begins here: find its last key by halving. Invariant: key lo
    // falls in the run, and key hi does not (or hi is past the last key).
    int lo = from;
    int hi = last + 1;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (search.in_run(mid))
            lo = mid;
        else
            hi = mid;
    }
    // Every record that begins in a block sorts between its key and the
    // next block's, so blocks from to lo - 1 hold records of the run alone.
    // The farthest block to resume at, to, leaves no more passed over than
    // the sink would drop. Invariant: block a qualifies, and no block after
    // b does.
    const std::vector<std::uint32_t>& before = counts.before;
    int a = from;
    int b = lo;
    while (a < b) {
        int mid = a + (b - a + 1) / 2;
        if (static_cast<long>(before[static_cast<std::size_t>(mid)] -
                              before[static_cast<std::size_t>(from)]) <= drop)
            a = mid;
        else
            b = mid - 1;
    }
    *passed = static_cast<long>(before[static_cast<std::size_t>(a)] -
                                before[static_cast<std::size_t>(from)]);
    if (*passed > 0)
        sink.passed_over(sink, *passed);
    return a;
}

// Whether the key after block is one the request sorts before: then the
// run must end before the record of that key (or be a prefix's, which that
// record begins), no more than a long line into the next block.
int next_key_after(const search_request& request, const database_file& entry, int block)
{
    key_search search = search_of(request, entry);
    return block + 1 < entry.numkeys && search.compare(block + 1) < 0;
}

}  // namespace

search_cursor shared_cursor()
{
    search_cursor cursor;
    cursor.source = &database;
    cursor.line = database.line;
    cursor.current = database.current;
    return cursor;
}

namespace {

// find_first; with a sink that would drop the run's first records, whole
// blocks of them are passed over by the counts first, and *passed is set
// when records were.
first_result first_record(const search_request& request, search_cursor& cursor,
                          record_sink* sink, int* passed)
{
    database_state& source = *cursor.source;
    database_file* entry = nullptr;
    std::FILE* own_stream = nullptr;
    for (int t = 0; t < database_types; ++t) {
        database_file& candidate = source.files[t];
        if (static_cast<unsigned char>(candidate.type_letter & 0xFF) ==
            static_cast<unsigned char>(request.file_type)) {
            entry = &candidate;
            own_stream = cursor.streams[t];
            break;
        }
    }
    if (!entry) {
        cursor.fault = {};
        cursor.fault.kind = file_type_fault;
        cursor.fault.file_type = request.file_type;
        return first_result::fault;
    }

    cursor.current = entry;
    if (known_changed(cursor, *entry))
        return first_result::fault;
    if (!entry->keys && load_key_table(source, *entry, cursor.fault) != 0)
        return first_result::fault;

    int next_after = 0;
    int block = find_block(request, *entry, source.own_copies ? &next_after : nullptr);
    // A mapped key table whose file was cut short under the search read as
    // zeros: the block found means nothing.
    if (entry->key_view && view_lost(entry->key_view)) {
        record_io_fault(cursor.fault, entry->index_path, "Reading Index");
        return first_result::fault;
    }

    if (!own_stream) {
        if (open_data_file(source, *entry, cursor.fault) != 0)
            return first_result::fault;
        own_stream = entry->data_stream;
        buffer_data_stream(*entry);
    }
    // A block that the run fills begins with records that a page far into
    // it drops: those blocks are counted off, not read. The search goes on
    // as if the index had led it to the first block not passed over, whose
    // first line is the tail of a record of the block before.
    long drop = records_to_pass(request, cursor, sink);
    const block_counts* counts = drop > 0 ? fitting_counts(cursor, *entry) : nullptr;
    if (counts) {
        int from = block;
        long records = 0;
        block = pass_over(request, *entry, *counts, *sink, drop, from, &records);
        if (block != from && source.own_copies)
            next_after = next_key_after(request, *entry, block);
        *passed = records > 0;
    }
    // load_index keeps every block offset within a 32-bit signed offset.
    long offset = static_cast<long>(block) * entry->bytesperkey;
    if (seek_stream(own_stream, offset) != 0) {
        record_io_fault(cursor.fault, entry->data_path, "Seeking to start position");
        return first_result::fault;
    }
    // The byte before the block tells whether the block begins a line, which
    // matters only when the first line read answers "of the run": a tail
    // and a record are read on alike. So it is asked for only then, and
    // apart from the stream: a lookup is one read of a block's size, from
    // the block on, which holds the record sought.
    int first_line = 1;

    // Where the scan must have ended when the key after the block sorts
    // after the request: the record of that key begins before the next
    // block and answers "past the run" (or is the first record of it, for a
    // prefix), and so does the line after it, so no line the scan takes can
    // begin more than a long line beyond the next block. Lines are counted
    // without the CRs that were dropped, so the count never runs ahead of
    // the file.
    long long read_to = offset;
    long long last_start = source.own_copies && next_after
                               ? static_cast<long long>(block + 1) * entry->bytesperkey +
                                     placement_slack
                               : -1;

    // The first line read is usually the tail of the record in which the
    // block begins, and may sort after the run: the first answer that says
    // "past the run" is forgiven once. A tail is never a record of its own,
    // even when its text happens to look like one of the run.
    int forgiven = 0;
    for (;;) {
        if (!spend_line(cursor))
            return first_result::fault;
        int length = read_text_line(own_stream, cursor.line, line_size);
        if (length < 0) {
            std::memset(cursor.line, 0, line_size);
            return end_is_fault(cursor, *entry, own_stream) ? first_result::fault
                                                            : first_result::end_of_file;
        }
        if (last_start >= 0 && read_to > last_start) {
            cursor.fault = {};
            cursor.fault.kind = misplaced_fault;
            cursor.fault.path = entry->data_path;
            return first_result::fault;
        }
        read_to += length;
        int r = request.match_record(request, cursor.line);
        if (r == 0 && first_line && offset > 0 && byte_at(own_stream, offset - 1) != '\n')
            r = 1;
        first_line = 0;
        if (r == 0) {
            // A whole callsign that finds a redirect record: the caller
            // follows it, so it is not shown.
            if (request.key_length == whole_call_key_length && is_redirect(cursor.line))
                return first_result::short_line;
            return first_result::found;
        }
        if (r < 0) {
            if (forgiven)
                return first_result::no_record;
            forgiven = 1;
        }
    }
}

}  // namespace

first_result find_first(const search_request& request, search_cursor& cursor)
{
    int passed = 0;
    return first_record(request, cursor, nullptr, &passed);
}

namespace {

// The stream that a cursor continues: its own for the current file, else
// the file's shared one.
std::FILE* stream_of(const search_cursor& cursor)
{
    database_file* current = cursor.current;
    if (!current)
        return nullptr;
    std::FILE* own = cursor.streams[current - cursor.source->files];
    return own ? own : current->data_stream;
}

int line_length(const char* line) { return static_cast<int>(std::strlen(line)); }

// Where a run read on may next pass over blocks: the first line that begins
// at or after this offset is the first of its block that the reader meets,
// so that all of the block's records lie ahead. That is the start of the
// block after the one the stream stands in, or the stream's own place at a
// block's start. -1: nowhere, for the sink sees every record.
long pass_point(const search_request& request, const search_cursor& cursor, record_sink& sink,
                std::FILE* stream)
{
    if (!stream || records_to_pass(request, cursor, &sink) <= 0 ||
        cursor.current->bytesperkey < 1)
        return -1;
    long at = std::ftell(stream);
    if (at < 0)
        return -1;
    long per_key = cursor.current->bytesperkey;
    return (at + per_key - 1) / per_key * per_key;
}

// At at, the first line of its block that the reader meets: passes over the
// whole blocks of the run from there that the sink would drop, and stands
// the stream at the first block not passed over, whose offset goes into
// *resumed (-1 when none was passed over): the first line read there is the
// tail of a record of the block before unless the block begins a line.
// Sets *point to the next block's start, or to -1 when the counts no longer
// fit the file. False on a fault, in cursor.fault.
bool pass_in_run(const search_request& request, search_cursor& cursor, record_sink& sink,
                std::FILE* stream, long at, long* point, long* resumed)
{
    *resumed = -1;
    const database_file& entry = *cursor.current;
    long drop = records_to_pass(request, cursor, &sink);
    const block_counts* counts = drop > 0 ? fitting_counts(cursor, entry) : nullptr;
    long per_key = entry.bytesperkey;
    int from = static_cast<int>(at / per_key);
    if (!counts || from >= entry.numkeys) {
        *point = -1;
        return true;
    }
    long records = 0;
    int to = pass_over(request, entry, *counts, sink, drop, from, &records);
    if (to != from) {
        // load_index keeps every block offset within a 32-bit signed offset.
        long offset = static_cast<long>(to) * per_key;
        if (seek_stream(stream, offset) != 0) {
            record_io_fault(cursor.fault, entry.data_path, "Seeking to start position");
            return false;
        }
        *resumed = offset;
    }
    *point = (static_cast<long>(to) + 1) * per_key;
    return true;
}

}  // namespace

next_result find_next(const search_request& request, search_cursor& cursor)
{
    if (!spend_line(cursor))
        return next_result::fault;
    std::FILE* stream = stream_of(cursor);
    if (read_line(stream, cursor.line) < 0)
        return stream && end_is_fault(cursor, *cursor.current, stream) ? next_result::fault
                                                                       : next_result::end;
    int r = request.match_record(request, cursor.line);
    if (r == 0)
        return next_result::record;
    return r > 0 ? next_result::read_on : next_result::end;
}

namespace {

search_result after_answer(sink_answer answer)
{
    return answer == sink_answer::stopped ? search_result::stopped : search_result::done;
}

}  // namespace

search_result continue_run(const search_request& request, search_cursor& cursor,
                           record_sink& sink)
{
    std::FILE* stream = stream_of(cursor);
    long point = pass_point(request, cursor, sink, stream);
    long resumed = -1;
    // Invariant: every record of the run before the current stream
    // position has been delivered or passed over, and the sink wants more.
    for (;;) {
        if (sink.before_line) {
            sink_answer answer = sink.before_line(sink);
            if (answer != sink_answer::go_on)
                return after_answer(answer);
        }
        if (point >= 0 && sink.records_to_drop(sink) <= 0)
            point = -1;
        if (point >= 0) {
            long at = std::ftell(stream);
            if (at < 0)
                point = -1;
            else if (at >= point &&
                     !pass_in_run(request, cursor, sink, stream, at, &point, &resumed))
                return search_result::fault;
        }
        next_result r = find_next(request, cursor);
        if (r == next_result::fault)
            return search_result::fault;
        if (resumed >= 0) {
            bool tail = byte_at(stream, resumed - 1) != '\n';
            resumed = -1;
            if (tail && cursor.line[0])
                continue;
        }
        // The end of a listing is held against the file, for a run cut
        // short by a changed file would tell too few records; a whole
        // callsign's run has delivered its record already.
        if (r == next_result::end)
            return request.key_length == whole_call_key_length
                       ? search_result::done
                       : verified_end(cursor, search_result::done);
        if (r == next_result::record) {
            sink_answer answer = sink.deliver(sink, cursor.line, line_length(cursor.line));
            if (answer != sink_answer::go_on)
                return after_answer(answer);
        }
    }
}

search_result run_search(const search_request& request, search_cursor& cursor,
                         record_sink& sink)
{
    int passed = 0;
    first_result first = first_record(request, cursor, &sink, &passed);
    switch (first) {
    case first_result::fault:
        return search_result::fault;
    case first_result::found:
        break;
    case first_result::short_line:
        // A short line that names no new callsign is no record either.
        if (!passed)
            return std::strchr(cursor.line, ',')
                       ? search_result::redirect
                       : verified_end(cursor, search_result::no_record);
        [[fallthrough]];
    case first_result::no_record:
    case first_result::end_of_file:
        // Records were passed over, so the run has them, though none is
        // left after them.
        return verified_end(cursor, passed ? search_result::done : search_result::no_record);
    }
    sink_answer answer = sink.deliver(sink, cursor.line, line_length(cursor.line));
    if (answer != sink_answer::go_on)
        return after_answer(answer);
    return continue_run(request, cursor, sink);
}

namespace {

// Where the lines of a data file begin, block by block of its index, as
// the reader takes the lines: a line ends at its line feed, a last line
// without one counts, a Ctrl-Z that ends the file does not.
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

}  // namespace

long count_block_records(std::FILE* stream, const database_file& entry, block_counts& counts,
                         void (*watch)(void* context, const char* bytes, std::size_t count),
                         void* context)
{
    file_stamp stamp = stream_stamp(stream);
    // Searches' own streams are opened by the file's name: the name must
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
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        if (watch)
            watch(context, buffer, got);
        const char* from = buffer;
        const char* end = buffer + got;
        while (const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from))) {
            const char* feed = static_cast<const char*>(found);
            line_feed_at(starts, at + (feed - buffer), feed > buffer ? feed[-1] : last);
            from = feed + 1;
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

    counts = {};
    file_stamp after = stream_stamp(stream);
    bool kept = !std::ferror(stream) && starts.whole && entry.numkeys > 1 && same_file &&
                stamp.size == at && after == stamp;
    if (kept) {
        counts.before.resize(starts.in_block.size() + 1);
        std::uint32_t sum = 0;
        for (std::size_t b = 0; b < starts.in_block.size(); ++b) {
            counts.before[b] = sum;
            sum += starts.in_block[b];
        }
        counts.before[starts.in_block.size()] = sum;
        counts.stamp = stamp;
    }
    return lines;
}

int read_line(std::FILE* stream, char* line)
{
    if (!stream || read_text_line(stream, line, line_size) < 0) {
        std::memset(line, 0, line_size);
        return -1;
    }
    return 0;
}
