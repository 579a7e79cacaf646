// The licence files read line by line and record by record, each member
// through a buffer of its own that is filled as it empties.
#include "uls_reading.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include "uls.h"

namespace {

constexpr std::size_t ahead_block = 1u << 20;
constexpr std::size_t blocks_ahead = 8;

void read_ahead(member_read_ahead& ahead)
{
    for (;;) {
        std::vector<char> block;
        std::string reason;
        long n = 0;
        try {
            block.resize(ahead_block);
            n = read_member(*ahead.member, block.data(), block.size(), reason);
            if (n > 0)
                block.resize(static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> hold(ahead.lock);
            ahead.memory_ran_out = ahead.ended = true;
            ahead.changed.notify_all();
            return;
        }
        std::unique_lock<std::mutex> hold(ahead.lock);
        if (n <= 0) {
            ahead.ended = true;
            ahead.failed = n < 0;
            ahead.reason = reason;
            ahead.changed.notify_all();
            return;
        }
        ahead.changed.wait(hold, [&] { return ahead.stopping || ahead.blocks.size() < blocks_ahead; });
        if (ahead.stopping)
            return;
        ahead.blocks.push_back(std::move(block));
        ahead.changed.notify_all();
    }
}

// Takes up to size bytes read ahead: their count, 0 at the end, -1 with the
// reason.
long take_ahead(member_read_ahead& ahead, char* buffer, std::size_t size, std::string& reason)
{
    std::unique_lock<std::mutex> hold(ahead.lock);
    ahead.changed.wait(hold, [&] { return !ahead.blocks.empty() || ahead.ended; });
    if (ahead.blocks.empty()) {
        if (ahead.memory_ran_out)
            throw std::bad_alloc();
        if (ahead.failed)
            reason = ahead.reason;
        return ahead.failed ? -1 : 0;
    }
    std::vector<char>& block = ahead.blocks.front();
    std::size_t n = std::min(size, block.size() - ahead.taken);
    std::memcpy(buffer, block.data() + ahead.taken, n);
    ahead.taken += n;
    if (ahead.taken == block.size()) {
        ahead.blocks.pop_front();
        ahead.taken = 0;
        ahead.changed.notify_all();
    }
    return static_cast<long>(n);
}

std::string line_place(const line_reader& reader, long line)
{
    return reader.member->shown + ":" + std::to_string(line) + ": ";
}

// Reads more of the member behind what is left in the buffer: 1, 0 at the
// end of the member, -1 on a read error. Lines handed out before are no
// longer valid.
int fill_more(line_reader& reader)
{
    std::size_t kept = reader.end - reader.begin;
    std::memmove(reader.buffer.data(), reader.buffer.data() + reader.begin, kept);
    reader.begin = 0;
    reader.end = kept;
    if (kept == reader.buffer.size())
        reader.buffer.resize(reader.buffer.size() * 2);
    long n = reader.ahead ? take_ahead(*reader.ahead, reader.buffer.data() + kept,
                                       reader.buffer.size() - kept, reader.reason)
                          : read_member(*reader.member, reader.buffer.data() + kept,
                                        reader.buffer.size() - kept, reader.reason);
    if (n < 0)
        return -1;
    if (n == 0)
        reader.ended = true;
    // The licence files are text: a NUL byte tells another kind of file.
    const char* fresh = reader.buffer.data() + kept;
    if (const void* nul = std::memchr(fresh, 0, static_cast<std::size_t>(n))) {
        reader.reason = reader.member->shown + ": byte " +
                        std::to_string(static_cast<long>(reader.read + (static_cast<const char*>(nul) - fresh))) +
                        " is a NUL byte; it is no licence file";
        return -1;
    }
    reader.read += n;
    reader.end += static_cast<std::size_t>(n);
    return n > 0;
}

// 1 and the next line, 0 at the end, -1 on a read error. The line stays
// valid until the buffer is filled again.
int next_line(line_reader& reader, std::string_view& line)
{
    for (;;) {
        const char* start = reader.buffer.data() + reader.begin;
        const void* feed = std::memchr(start, '\n', reader.end - reader.begin);
        if (feed || (reader.ended && reader.begin < reader.end)) {
            std::size_t length = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start)
                                      : reader.end - reader.begin;
            std::size_t taken = feed ? length + 1 : length;
            if (length > uls_longest_record)
                break;
            reader.begin += taken;
            reader.consumed += static_cast<long long>(taken);
            ++reader.lines;
            if (length > 0 && start[length - 1] == '\r')
                --length;
            line = std::string_view(start, length);
            return 1;
        }
        if (reader.ended)
            return 0;
        if (reader.end - reader.begin > uls_longest_record)
            break;
        if (fill_more(reader) < 0)
            return -1;
    }
    // Memory stays bounded whatever the member holds.
    reader.reason = line_place(reader, reader.lines + 1) + "a line of more than " +
                    std::to_string(static_cast<long>(uls_longest_record)) + " bytes; it is no licence file";
    return -1;
}


// Whether the next line begins a record: 1, 0 when it continues this one,
// 2 at the end of the member, -1 on a read error. current is moved into the
// reader's own copy before the buffer is filled again.
int next_begins_record(record_reader& reader, std::string_view& current, bool& copied)
{
    line_reader& lines = reader.lines;
    const std::size_t need = reader.kind.size();
    for (;;) {
        std::size_t have = lines.end - lines.begin;
        if (have >= need || lines.ended) {
            if (have == 0)
                return 2;
            return have >= need &&
                   std::memcmp(lines.buffer.data() + lines.begin, reader.kind.data(), need) == 0;
        }
        if (!copied) {
            reader.record.assign(current);
            current = reader.record;
            copied = true;
        }
        if (fill_more(lines) < 0)
            return -1;
    }
}

// Before the first line: a UTF-8 byte-order mark is passed over, and a
// member that is not empty must begin with a record of its type. 0, or -1
// with the reason.
int begin_member(record_reader& reader)
{
    line_reader& lines = reader.lines;
    static constexpr char mark[] = "\xEF\xBB\xBF";
    const std::size_t need = std::max<std::size_t>(3, reader.kind.size());
    while (lines.end - lines.begin < need && !lines.ended)
        if (fill_more(lines) < 0)
            return -1;
    const char* start = lines.buffer.data() + lines.begin;
    std::size_t have = lines.end - lines.begin;
    if (have >= 3 && std::memcmp(start, mark, 3) == 0) {
        lines.begin += 3;
        lines.consumed += 3;
        start += 3;
        have -= 3;
        while (have < reader.kind.size() && !lines.ended) {
            if (fill_more(lines) < 0)
                return -1;
            start = lines.buffer.data() + lines.begin;
            have = lines.end - lines.begin;
        }
    }
    if (have > 0 && (have < reader.kind.size() || std::memcmp(start, reader.kind.data(), reader.kind.size()) != 0)) {
        lines.reason = lines.member->shown + ": its first line does not begin with " + reader.kind +
                       "; it is no licence file of its name";
        return -1;
    }
    return 0;
}

}  // namespace

bool start_read_ahead(member_read_ahead& ahead, member_input& member)
{
    ahead.member = &member;
    try {
        ahead.thread = std::thread(read_ahead, std::ref(ahead));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void stop_read_ahead(member_read_ahead& ahead)
{
    {
        std::lock_guard<std::mutex> hold(ahead.lock);
        ahead.stopping = true;
        ahead.changed.notify_all();
    }
    if (ahead.thread.joinable())
        ahead.thread.join();
}

int next_record(record_reader& reader, std::string_view& record, long& line_number)
{
    if (reader.physical == 0 && reader.lines.lines == 0 && begin_member(reader) != 0)
        return -1;
    std::string_view line;
    int r = next_line(reader.lines, line);
    if (r <= 0)
        return r;
    line_number = ++reader.physical;
    bool copied = false;
    for (;;) {
        int begins = next_begins_record(reader, line, copied);
        if (begins < 0)
            return -1;
        if (begins != 0)
            break;
        if (!copied) {
            reader.record.assign(line);
            copied = true;
        }
        std::string_view more;
        if (next_line(reader.lines, more) < 0)
            return -1;
        ++reader.physical;
        ++reader.joined;
        if (reader.record.size() + 1 + more.size() > uls_longest_record) {
            reader.lines.reason = line_place(reader.lines, line_number) + "a record of more than " +
                                  std::to_string(static_cast<long>(uls_longest_record)) +
                                  " bytes over its lines; it is no licence file";
            return -1;
        }
        reader.record += ' ';
        reader.record.append(more);
        line = reader.record;
    }
    record = line;
    return 1;
}
