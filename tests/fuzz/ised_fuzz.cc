// Fuzz target: the Canadian certificate list's reader on any text, most
// often behind the published header so that its lines are read. A list it
// refuses is refused with a reason; one it takes gives one record for each
// certificate it counts, each of them a line that kav reads as kavbuild
// meant it (see check_built_record), and counts that add up. The record
// line of one certificate's fields, taken from the input split at its ';',
// has the 15 fields and the room of a record line, and a postal code in its
// official form or within its room.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "builder.h"
#include "database/record.h"
#include "fuzz_support.h"
#include "ised.h"

namespace {

// The list of one run, written where read_ised reads it; removed when the
// process ends.
struct list_file {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("kav-ised-fuzz-" + std::to_string(::getpid()) + ".txt"))
                           .string();
    ~list_file() { std::remove(path.c_str()); }
};

std::string published_header()
{
    std::string header;
    for (int i = 0; i < ised_fields; ++i)
        header += std::string(i ? ";" : "") + ised_header[i];
    return header + "\r\n";
}

void check_record_line(std::string_view text)
{
    std::string_view fields[ised_fields];
    for (int i = 0; i < ised_fields; ++i) {
        std::size_t end = text.find(';');
        fields[i] = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    std::string line;
    bool club = false;
    if (!ised_record_line(fields, line, club))
        return;
    if (line.size() > static_cast<std::size_t>(max_line_length))
        __builtin_trap();
    int commas = 0;
    for (char c : line) {
        if (static_cast<unsigned char>(c) < ' ')
            __builtin_trap();
        commas += c == ',';
    }
    if (commas != record_fields - 1)
        __builtin_trap();
    std::string code = ised_postal_code(fields[6]);
    bool official = code.size() == 7 && code[3] == ' ';
    if (!official && code.size() > ised_postal_room)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static list_file file;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check_record_line(input);

    std::string text;
    if (!input.empty() && (input.front() & 1) == 0)
        text = published_header() + std::string(input.substr(1));
    else
        text = std::string(input);
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    if (!out)
        __builtin_trap();
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0)
        __builtin_trap();

    record_set set;
    ised_counts counts;
    std::string reason;
    if (read_ised(file.path, set, counts, reason) != 0) {
        if (reason.empty())
            __builtin_trap();
        return 0;
    }
    if (counts.certificates != static_cast<long>(set.records.size()) ||
        counts.certificates > counts.lines || counts.clubs > counts.certificates ||
        counts.skipped.size() > ised_skipped_named)
        __builtin_trap();
    for (const built_record& record : set.records) {
        if (record.redirect)
            __builtin_trap();
        check_built_record(set, record);
    }
    return 0;
}
