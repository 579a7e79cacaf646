// The cost of the licence import's rules, each alone: placing the fields of
// a line (as it stands, with a stray separator, with a malformed field of
// its own) against the plain split that placed them before; the fold of
// text with letters beyond ASCII; the look for NUL bytes in what is read;
// and the lock of the output folder. Prints one line a rule.
// Usage: uls_rules SCRATCH_FOLDER
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builder.h"
#include "platform/platform.h"
#include "uls.h"
#include "uls_fields.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string en_line(int i, const char* street, const char* box)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "EN|%d|||K%dABC|L|L%08d|SMITH, JOHN Q|JOHN|Q|SMITH|||||%s|BOSTON|MA|02101|%s|||"
                  "000%07d|I|||||||\r",
                  1000000 + i, i % 10, i, street, box, i);
    return line;
}

// The fields of a line cut at every separator, as the import did before
// it placed them: the baseline of the placing rule.
volatile std::size_t sink;
int plain_split(std::string_view line, std::string_view* fields)
{
    int count = 0;
    std::size_t begin = 0;
    for (;;) {
        std::size_t bar = line.find('|', begin);
        if (count < max_uls_fields)
            fields[count] = line.substr(begin, bar == std::string_view::npos ? bar : bar - begin);
        ++count;
        if (bar == std::string_view::npos)
            return count;
        begin = bar + 1;
    }
}

void time_lines(const char* what, const std::vector<std::string>& lines, int rounds)
{
    uls_placed placed;
    std::string_view fields[max_uls_fields];
    auto start = clock_type::now();
    for (int r = 0; r < rounds; ++r)
        for (const std::string& line : lines)
            sink = sink + static_cast<std::size_t>(plain_split(line, fields)) + fields[18].size();
    double split_time = seconds_since(start);
    start = clock_type::now();
    for (int r = 0; r < rounds; ++r)
        for (const std::string& line : lines)
            sink = sink + static_cast<std::size_t>(place_fields(en_fields, line, placed)) +
                   placed.fields[18].size();
    double place_time = seconds_since(start);
    double n = static_cast<double>(lines.size()) * rounds;
    std::printf("%-44s split %6.1f ns/line, placed %7.1f ns/line (+%.1f)\n", what, split_time / n * 1e9,
                place_time / n * 1e9, (place_time - split_time) / n * 1e9);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: uls_rules SCRATCH_FOLDER\n");
        return 2;
    }
    platform = default_platform();
    constexpr int lines_per_kind = 100000;
    std::vector<std::string> clean, stray, malformed;
    for (int i = 0; i < lines_per_kind; ++i) {
        clean.push_back(en_line(i, "12 MAIN ST", ""));
        stray.push_back(en_line(i, "12 MAIN|ST", ""));
        std::string bad = en_line(i, "12 MAIN ST", "");
        bad.replace(bad.find("|02101|"), 7, "|0210|");
        malformed.push_back(bad);
    }
    time_lines("EN line as it stands (nearly every line)", clean, 10);
    time_lines("EN line with a stray | in its street", stray, 2);
    time_lines("EN line with a malformed zip code", malformed, 2);

    // The fold: fields of plain ASCII take the fast way; others are
    // folded by the generated table.
    const std::string ascii = "GARCIA MARQUEZ", latin = "Garc\xc3\xad" "a M\xc3\xa1rquez",
                      vietnamese = "Nguy\xe1\xbb\x85n Th\xe1\xbb\x8b Ph\xc6\xb0\xc6\xa1ng";
    for (const std::string* text : {&ascii, &latin, &vietnamese}) {
        constexpr int rounds = 1000000;
        auto start = clock_type::now();
        for (int r = 0; r < rounds; ++r)
            sink = sink + uls_text(*text, uls_name_room).size();
        std::printf("uls_text of %-33s %6.1f ns/field\n",
                    (text == &ascii ? "a plain ASCII name" : text == &latin ? "a Latin-1 name (UTF-8)"
                                                                               : "a Vietnamese name (UTF-8)"),
                    seconds_since(start) / rounds * 1e9);
    }

    // The look for NUL bytes in every block read.
    std::vector<char> block(4u << 20, 'x');
    constexpr int blocks = 200;
    auto start = clock_type::now();
    for (int r = 0; r < blocks; ++r) {
        block[static_cast<std::size_t>(r)] = static_cast<char>('a' + r % 26);
        sink = sink + (std::memchr(block.data(), 0, block.size()) != nullptr);
    }
    double scan = seconds_since(start);
    std::printf("NUL look over read blocks                    %6.2f GB/s, %.0f ms for 470 MB\n",
                blocks * 4.194304e6 / scan / 1e9, 470e6 / (blocks * 4.194304e6 / scan) * 1e3);

    // The lock of the output folder, taken and let go of.
    std::string path = std::string(argv[1]) + "/.callbk.kavbuild-lock";
    constexpr int locks = 2000;
    start = clock_type::now();
    for (int r = 0; r < locks; ++r) {
        lock_handle handle = no_lock;
        if (lock_file(path.c_str(), false, handle) != 0) {
            std::fprintf(stderr, "uls_rules: cannot lock %s\n", path.c_str());
            return 1;
        }
        unlock_file(handle);
    }
    std::printf("lock of the output folder                    %6.1f us\n", seconds_since(start) / locks * 1e6);
    return 0;
}
