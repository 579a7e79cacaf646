// The licence files read line by line and record by record: a member's
// lines out of a large buffer, a CR before the line feed removed, and the
// lines of a record broken over several joined into one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "licence_input.h"

// Hands out a member line by line, a CR before the line feed removed.
struct line_reader {
    member_input* member = nullptr;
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
