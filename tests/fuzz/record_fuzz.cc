// Fuzz target: the line buffer's fields and the four record layouts on any
// contents of the buffer. split_fields and get_field are checked against a
// plain model of the record layout; format_record writes into a memory
// stream, so that what reaches the output is checked too: never more than
// the record text's room, and in the raw layout exactly the line.
//
// Data: a flag byte (bits 0-1 the layout: screen, callbook, label, raw; bit
// 2 count only; bit 3 every output off), four bytes of clock (seconds), then
// the 256 bytes of the line buffer (the last one always a NUL; a NUL inside
// leaves stale bytes behind the line, as a shorter line read over a longer
// one does).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/files.h"
#include "database/record.h"
#include "fuzz_support.h"
#include "output/formats.h"
#include "output/settings.h"
#include "output/date_fields.h"
#include "platform/platform.h"

namespace {

std::time_t fuzz_clock_value = 0;
std::time_t fuzz_clock() { return fuzz_clock_value; }

// The record layout's rule for field number of a line: the text between the
// number-th comma and the next, cut to 127 characters.
std::string model_field(const std::string& line, int number)
{
    std::size_t at = 0;
    for (int f = 0; f < number; ++f) {
        at = line.find(',', at);
        if (at == std::string::npos)
            return {};
        ++at;
    }
    std::size_t end = line.find(',', at);
    std::string field = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (field.size() > 127)
        field.resize(127);
    return field;
}

void check_fields(const std::string& line)
{
    char destination[field_size];
    for (int number = 0; number <= record_fields + 2; ++number) {
        std::memset(destination, 'x', sizeof destination);
        get_field(line.c_str(), destination, number);
        if (model_field(line, number) != destination)
            __builtin_trap();
    }

    // split_fields: the line up to its first line feed, cut at commas,
    // semicolons read as commas; missing fields empty.
    std::vector<char> copy(line.begin(), line.end());
    copy.push_back(0);
    char* fields[record_fields];
    split_fields(copy.data(), fields, record_fields);
    std::string cut = line.substr(0, line.find('\n'));
    std::size_t at = 0;
    for (int f = 0; f < record_fields; ++f) {
        std::string expected;
        if (at != std::string::npos && at <= cut.size()) {
            std::size_t end = cut.find(',', at);
            expected = cut.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? std::string::npos : end + 1;
        }
        for (char& c : expected)
            if (c == ';')
                c = ',';
        if (expected != fields[f])
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const int flags = data[0];
    std::uint32_t seconds = 0;
    std::memcpy(&seconds, data + 1, sizeof seconds);
    data += 5;
    size -= 5;

    use_fuzz_platform();
    fuzz_clock_value = static_cast<std::time_t>(seconds);
    platform.read_clock = fuzz_clock;
    database = {};
    dates = {};
    output = {};

    std::memset(database.line, 0, sizeof database.line);
    std::memcpy(database.line, data, size < line_size - 1 ? size : line_size - 1);
    const std::string line(database.line);
    check_fields(line);

    char* written = nullptr;
    std::size_t written_size = 0;
    std::FILE* capture = open_memstream(&written, &written_size);
    if (!capture)
        std::abort();
    output.screen_on = 0;
    output.file_on = 1;
    output.output_stream = capture;
    output.any_output = (flags & 8) ? 0 : 1;
    switch (flags & 3) {
    case 0: output.layout = record_layout::screen; break;
    case 1: output.layout = record_layout::book; break;
    case 2: output.layout = record_layout::label; break;
    default: output.layout = record_layout::raw; break;
    }
    const int count_only = (flags & 4) ? 1 : 0;
    format_record(database.line, count_only);
    std::fclose(capture);

    if (output.records_found != 1)
        __builtin_trap();
    if (written_size > static_cast<std::size_t>(record_text_size - 1))
        __builtin_trap();
    if (!output.any_output || count_only) {
        if (written_size != 0)
            __builtin_trap();
    } else if (output.layout == record_layout::raw) {
        std::string expected;
        std::size_t comma = line.find(',');
        for (std::size_t i = 0; i < line.size(); ++i)
            if (i >= comma || line[i] != ' ')
                expected += line[i];
        if (std::string(written, written_size) != expected)
            __builtin_trap();
    } else if (output.layout == record_layout::label && is_redirect(line.c_str()) && written_size != 0) {
        __builtin_trap();
    }
    std::free(written);
    output = {};
    return 0;
}
