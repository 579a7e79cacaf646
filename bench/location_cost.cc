// The CPU time that the location adds to a record's answer: kavd's own JSON
// of one record made and written out many times without the zip points and
// with them, and the zip code's lookup alone. Built and run by
// bench/grid_bench.sh against the libraries of its Release build.
// Usage: location_cost ZIP-POINT-FILE RECORD-LINE
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "record_json.h"

namespace {

constexpr int rounds = 200000;

// A record's JSON as kavd writes it into an answer.
std::string record_text(const std::string& line, const today_cache& day, const zip_source& where)
{
    std::string text;
    write_record(text, line.c_str(), day, where);
    return text;
}

double microseconds_each(std::chrono::steady_clock::time_point start, int count)
{
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: location_cost ZIP-POINT-FILE RECORD-LINE\n");
        return 2;
    }
    platform = default_platform();
    zip_points points;
    std::string reason;
    if (open_zip_points(argv[1], points, reason) != points_file::opened) {
        std::fprintf(stderr, "location_cost: %s\n", reason.c_str());
        return 1;
    }
    std::string line = std::string(argv[2]) + "\n";
    today_cache day{};
    zip_source where{&points, points.stream};
    double best[2] = {1e9, 1e9};
    std::size_t bytes[2] = {};
    // Alternating, five times each; the best of each is the least disturbed.
    for (int pass = 0; pass < 10; ++pass) {
        int with = pass % 2;
        auto start = std::chrono::steady_clock::now();
        std::size_t written = 0;
        for (int i = 0; i < rounds; ++i)
            written += record_text(line, day, with ? where : zip_source{}).size();
        double each = microseconds_each(start, rounds);
        best[with] = each < best[with] ? each : best[with];
        bytes[with] = written / rounds;
    }
    // The record's own zip code: the text after its eleventh comma.
    std::size_t at = 0;
    for (int comma = 0; comma < 11 && at != std::string::npos; ++comma)
        at = line.find(',', at == 0 ? 0 : at + 1);
    std::string zip_field = at == std::string::npos ? "" : line.substr(at + 1, 9);
    zip_location location;
    if (locate_zip(points, points.stream, zip_field, location) != point_result::found) {
        std::fprintf(stderr, "location_cost: the record's zip code has no point\n");
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds * 5; ++i)
        locate_zip(points, points.stream, zip_field, location);
    double lookup = microseconds_each(start, rounds * 5);
    std::printf("%.3f %.3f %.3f %zu %zu\n", best[0], best[1], lookup, bytes[0], bytes[1]);
    close_zip_points(points);
    return 0;
}
