// Callbook: a database opened from a host folder for kavd and kavlog, the
// first record of a callsign on a cursor of its own, the records of each
// block counted as the reader takes the lines, and a fault told with the
// host's path.
#include "queries/callbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/faults.h"
#include "database/format.h"
#include "database/test_disc.h"
#include "host_support.h"
#include "program_state.h"
#include "queries/record_lines.h"

namespace {

class Callbook : public testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        folder = make_temp_folder("kav-callbook-");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        release_database(files);
        std::filesystem::remove_all(folder);
    }

    void write(const std::string& name, const std::string& content)
    {
        std::ofstream(folder + "/" + name, std::ios::binary) << content;
    }

    // The eight files, the callsign file's lines and keys given, the other
    // three a line each.
    void put_database(long bytesperkey, const std::vector<std::string>& keys,
                      const std::string& calls)
    {
        write("callbkc.dat", calls);
        write("callbkc.idx", index_file(bytesperkey, keys, 6));
        const char* letters = "nsz";
        const int lengths[] = {16, 8, 5};
        for (int t = 0; t < 3; ++t) {
            write(std::string("callbk") + letters[t] + ".dat", record_line("K1AA", "A", "B", "C", "NY", "10001"));
            write(std::string("callbk") + letters[t] + ".idx", index_file(4096, {"A", "Z"}, lengths[t]));
        }
    }

    std::string folder;
    database_state files;
    database_fault fault;
};

TEST_F(Callbook, OpensAHostFolderAndFindsTheFirstRecordOfACallsign)
{
    // Stored callsigns, in the file's order: suffix, digit, prefix.
    std::string aa = record_line("W 1AA ", "ONE", "A", "X", "NY", "10001");
    std::string ab = record_line("W 1AB ", "TWO", "B", "X", "NY", "10001");
    put_database(4096, {"W 1AA ", "W 1AC "}, aa + ab + "W 1AC ,W1AB\n");
    ASSERT_EQ(open_callbook_folder(files, folder, nullptr, fault), 0);
    char line[line_size];
    search_cursor cursor = callbook_cursor(files, line);
    struct {
        const char* call;
        lookup_result result;
        std::string line;
        int redirects;
    } cases[] = {
        {"W1AA", lookup_result::found, aa, 0},
        {"W1AC", lookup_result::found, ab, 1},
        {"W1AD", lookup_result::not_found, "", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.call);
        std::string found;
        call_trail trail;
        EXPECT_EQ(first_record_of_call(c.call, cursor, found, trail), c.result);
        EXPECT_EQ(found, c.line);
        EXPECT_EQ(trail.redirects, c.redirects);
    }
}

TEST_F(Callbook, AFolderWithoutTheDatabaseIsNotFound)
{
    EXPECT_EQ(open_callbook_folder(files, folder, nullptr, fault), 2);
}

TEST_F(Callbook, BlockCountsFollowTheReadersLines)
{
    // Blocks of 10 bytes. A line counts in the block where it begins; a
    // last line without its line feed counts, a Ctrl-Z at the end does not.
    struct {
        std::string data;
        int keys;
        long lines;
        std::vector<std::uint32_t> before;   // empty: no counts kept
    } cases[] = {
        {"aaaa\nbbbb\ncccccccccccc\ndd\n", 3, 4, {0, 2, 3, 4}},
        {"aaaa\nbbbb\ncccccccccccc\ndd", 3, 4, {0, 2, 3, 4}},
        {"aaaa\nbbbb\ncccccccccccc\ndd\n\x1A", 3, 4, {0, 2, 3, 4}},
        {"aaaa\r\nbbbb\r\ncc\r\n", 2, 3, {0, 2, 3}},
        {"aaaa\nbbbb\n", 1, 2, {}},                             // one key: no blocks to pass over
        {std::string(300, 'x') + "\nyyyy\n", 31, 2, {}},        // a line read in pieces
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.data);
        // The last case's files are let go before theirs are written over:
        // Windows writes no file that is open.
        release_database(files);
        files = {};
        std::vector<std::string> keys(static_cast<std::size_t>(c.keys), "W 1AA ");
        put_database(10, keys, c.data);
        ASSERT_EQ(open_callbook_folder(files, folder, nullptr, fault), 0) << fault_text(fault);
        std::string seen;
        block_counts counts;
        EXPECT_EQ(count_block_records(
                      files.files[0].data_stream, files.files[0], counts,
                      [](void* context, const char* bytes, std::size_t count) {
                          static_cast<std::string*>(context)->append(bytes, count);
                      },
                      &seen),
                  c.lines);
        EXPECT_EQ(counts.before, c.before);
        EXPECT_EQ(seen, c.data);
    }
}

TEST_F(Callbook, FaultTextNamesTheHostFile)
{
    SKIP_ON_WINDOWS("the folder is written with its drive there");
    database_fault cut;
    cut.kind = cut_short_fault;
    cut.path = "C:\\" + folder + "\\callbkc.dat";
    cut.numbers[0] = 10;
    cut.numbers[1] = 20;
    EXPECT_EQ(fault_text(cut), host_path(cut.path.c_str()) + ": " + fault_reason(cut));
    EXPECT_EQ(fault_text(cut).rfind(folder + "/callbkc.dat: ", 0), 0u);
}

}  // namespace
