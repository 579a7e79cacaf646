// The licence files read line by line and record by record: a member's
// lines out of a large buffer, a CR before the line feed removed, and the
// lines of a record broken over several joined into one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "licence_input.h"

// A member read ahead on a thread of its own, so that inflating it and
// cutting it into lines go on at once: a few blocks are kept ready, and the
// thread waits while they are.
struct member_read_ahead {
    member_input* member = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<char>> blocks;   // read, not yet taken
    std::size_t taken = 0;                  // of the first block
    bool ended = false;                     // the member was read to its end, or failed
    bool failed = false;
    bool memory_ran_out = false;
    bool stopping = false;                  // the reader needs no more
    std::string reason;
    std::thread thread;
};

// Starts reading member ahead: false when no thread can be started, and
// then the member is read as it is taken.
bool start_read_ahead(member_read_ahead& ahead, member_input& member);
// Stops the reading ahead and waits for its thread.
void stop_read_ahead(member_read_ahead& ahead);

// Hands out a member line by line, a CR before the line feed removed.
struct line_reader {
    member_input* member = nullptr;
    member_read_ahead* ahead = nullptr;   // where the member is read ahead, if it is
    std::vector<char> buffer;
    std::size_t begin = 0, end = 0;
    long long consumed = 0;               // bytes handed out as lines
    long long read = 0;                   // bytes read
    long lines = 0;                       // lines handed out
    bool ended = false;
    std::string reason;
};

// Hands out whole records: a line that does not begin with the file's
// record type and | continues the record before it, its line break read as
// a blank (a field that held a line break). A record of one line is handed
// out where it lies in the buffer; one that is joined, or that must outlive
// a refill of the buffer while the next line is looked at, is copied.
struct record_reader {
    line_reader lines;
    std::string kind;             // "HD|"
    std::string record;
    long physical = 0;            // lines read
    long joined = 0;
};

// The next whole record of the member and the number of the line it begins
// on: 1, 0 at the end of the member, or -1 with the reason in
// reader.lines.reason. The first call checks the member's first line.
int next_record(record_reader& reader, std::string_view& record, long& line_number);
