// What resolving a callsign's entity costs beside looking its record up:
// the country file read once (its time and the table's memory), then, for
// every callsign of a list, the callsign read into its parts and resolved,
// and the same callsign's first record found in the database, each over the
// whole list many times. Built and run by bench/entity_bench.sh against the
// libraries of its Release build.
// Usage: entity_cost COUNTRY-FILE DATABASE-FOLDER CALLS-FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "country_file.h"
#include "database/call_parts.h"
#include "platform/platform.h"
#include "queries/callbook.h"

namespace {

constexpr int rounds = 20;

double microseconds_each(std::chrono::steady_clock::time_point start, std::size_t count)
{
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: entity_cost COUNTRY-FILE DATABASE-FOLDER CALLS-FILE\n");
        return 2;
    }
    platform = default_platform();
    std::vector<std::string> calls;
    std::ifstream list(argv[3]);
    for (std::string call; std::getline(list, call);)
        if (!call.empty())
            calls.push_back(call);

    auto read_start = std::chrono::steady_clock::now();
    country_table table;
    std::string error;
    if (read_country_file(argv[1], table, error) != country_file_result::read) {
        std::fprintf(stderr, "entity_cost: %s\n", error.c_str());
        return 1;
    }
    double read_ms = microseconds_each(read_start, 1) / 1000;

    database_state files;
    database_fault fault;
    if (open_callbook_folder(files, argv[2], nullptr, fault) != 0) {
        std::fprintf(stderr, "entity_cost: %s\n", fault_text(fault).c_str());
        return 1;
    }
    static char line_buffer[line_size];
    search_cursor cursor = callbook_cursor(files, line_buffer);

    // Each measure over the whole list, the best of three, so that a
    // moment of another process does not count.
    double resolve_us = 1e9;
    double lookup_us = 1e9;
    long resolved = 0;
    long found = 0;
    for (int pass = 0; pass < 3; ++pass) {
        auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r)
            for (const std::string& call : calls)
                resolved += resolve_call(table, read_call_parts(call)).entity != nullptr;
        resolve_us = std::min(resolve_us, microseconds_each(start, calls.size() * rounds));
        start = std::chrono::steady_clock::now();
        std::string record;
        for (int r = 0; r < rounds; ++r)
            for (const std::string& call : calls) {
                call_trail trail;
                found += first_record_of_call(call.c_str(), cursor, record, trail) ==
                         lookup_result::found;
            }
        lookup_us = std::min(lookup_us, microseconds_each(start, calls.size() * rounds));
    }
    std::printf("read_ms %.2f\nentities %zu\nexact %zu\nprefixes %zu\ntable_bytes %zu\n", read_ms,
                table.entities.size(), table.exact.size(), table.prefixes.size(),
                country_table_bytes(table));
    std::printf("resolve_us %.3f\nlookup_us %.3f\nresolved %ld\nfound %ld\n", resolve_us, lookup_us,
                resolved, found);
    return 0;
}
