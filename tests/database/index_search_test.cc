// Index search on hand-made databases: the block chosen for every request,
// the key copy the comparer sees, the scan with its one forgiven answer, the
// short-line rule of whole-callsign lookups, and line reading.
#include "database/index_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/files.h"
#include "database/test_disc.h"
#include "output/fault_report.h"
#include "output/pager.h"
#include "host_support.h"
#include "output/settings.h"

namespace {

// What the test comparer and matchers saw.
std::vector<std::string> compared;
std::vector<std::string> offered;
std::vector<int> scripted;   // answers of script_match, in order

int sign(int n) { return (n > 0) - (n < 0); }

// Keys and lines compare on their first key_length characters.
int compare_text(const search_request& request, const char* key)
{
    compared.push_back(key);
    return sign(std::strncmp(request.key, key, static_cast<std::size_t>(request.key_length)));
}

// 0 on the run, read on before it, stop after it.
int match_text(const search_request& request, const char* line)
{
    offered.push_back(line);
    return -sign(std::strncmp(line, request.key, static_cast<std::size_t>(request.key_length)));
}

int read_on(const search_request&, const char* line)
{
    offered.push_back(line);
    return 1;
}

int script_match(const search_request&, const char* line)
{
    offered.push_back(line);
    if (offered.size() > scripted.size())
        return 1;
    return scripted[offered.size() - 1];
}

class IndexSearch : public disc_test {
protected:
    void SetUp() override
    {
        disc_test::SetUp();
        place_database_on_c();
        // The raw layout shows the emitted line as it was read.
        output.layout = record_layout::raw;
        compared.clear();
        offered.clear();
        scripted.clear();
    }

    void put_files(long bytesperkey, const std::vector<std::string>& keys, int keylen,
                   const std::string& data)
    {
        disc.files[disc_path('c', "idx")] = index_file(bytesperkey, keys, keylen);
        disc.files[disc_path('c', "dat")] = data;
    }

    // find_first on kav's cursor, the record it finds handed to kav's
    // pager as kav's listings hand it, with what that wrote.
    first_result first(const search_request& request)
    {
        testing::internal::CaptureStdout();
        search_cursor cursor = shared_cursor();
        first_result r = find_first(request, cursor);
        database.current = cursor.current;
        if (r == first_result::found) {
            pager_state pager;
            record_sink sink = pager_sink(pager);
            sink.deliver(sink, cursor.line, static_cast<int>(std::strlen(cursor.line)));
        }
        emitted = testing::internal::GetCapturedStdout();
        return r;
    }

    // find_next on kav's cursor, continuing the latest first.
    next_result next(const search_request& request)
    {
        search_cursor cursor = shared_cursor();
        return find_next(request, cursor);
    }

    search_request request_for(const char* key, int (*matcher)(const search_request&, const char*),
                               int key_length = 4)
    {
        search_request request;
        request.key = key;
        request.key_length = key_length;
        request.compare_key = compare_text;
        request.match_record = matcher;
        request.file_type = 'c';
        return request;
    }

    std::string emitted;
};

std::string number_text(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04d", n);
    return text;
}

// Line k of a file whose blocks are one line of 16 bytes each.
std::string block_line(int k) { return "L" + number_text(k) + ",.........\n"; }

TEST_F(IndexSearch, ChoosesTheBlockBeforeTheFirstKeyNotBelowTheRequest)
{
    // Key patterns: distinct, all equal, runs of three, a long run at the end.
    int (*patterns[])(int k, int n) = {
        [](int k, int) { return 2 * k; },
        [](int, int) { return 5; },
        [](int k, int) { return k / 3 * 2; },
        [](int k, int n) { return k < n / 2 ? 2 * k : n; },
    };
    for (int p = 0; p < 4; ++p) {
        for (int n = 1; n <= 40; ++n) {
            std::vector<int> values;
            std::vector<std::string> keys;
            std::string data;
            for (int k = 0; k < n; ++k) {
                values.push_back(patterns[p](k, n));
                keys.push_back(number_text(values.back()));
                data += block_line(k);
            }
            release_database();
            place_database_on_c();
            put_files(16, keys, 4, data);
            for (int wanted = -1; wanted <= values.back() + 1; ++wanted) {
                // m: the first key that the request does not sort after.
                int m = 0;
                while (m < n && values[static_cast<std::size_t>(m)] < wanted)
                    ++m;
                int block = m > 0 ? m - 1 : 0;
                std::string key = number_text(wanted);
                compared.clear();
                offered.clear();
                EXPECT_EQ(first(request_for(key.c_str(), read_on)), first_result::end_of_file);
                ASSERT_FALSE(offered.empty());
                EXPECT_EQ(offered.front(), block_line(block))
                    << "pattern " << p << ", " << n << " keys, request " << wanted;
                EXPECT_EQ(offered.size(), static_cast<std::size_t>(n - block));
                for (const std::string& seen : compared)
                    ASSERT_EQ(seen.size(), 4u) << "a key outside the table was compared";
            }
        }
    }
}

TEST_F(IndexSearch, TwoAndThreeKeysStartAtKeyZero)
{
    put_files(16, {"0010", "0020"}, 4, block_line(0) + block_line(1));
    struct {
        const char* key;
        std::vector<std::string> compares;
        std::string first_line;
    } cases[] = {
        {"0005", {"0010", "0010"}, block_line(0)},
        {"0010", {"0010"}, block_line(0)},
        {"0015", {"0010", "0010", "0020"}, block_line(0)},
        {"0020", {"0010", "0010", "0020"}, block_line(0)},
        {"0025", {"0010", "0010", "0020"}, block_line(1)},
    };
    for (auto& c : cases) {
        compared.clear();
        offered.clear();
        first(request_for(c.key, read_on));
        EXPECT_EQ(compared, c.compares) << c.key;
        EXPECT_EQ(offered.front(), c.first_line) << c.key;
    }

    release_database();
    place_database_on_c();
    put_files(16, {"0010", "0020", "0030"}, 4, block_line(0) + block_line(1) + block_line(2));
    compared.clear();
    first(request_for("0035", read_on));
    ASSERT_FALSE(compared.empty());
    EXPECT_EQ(compared.front(), "0010");
}

TEST_F(IndexSearch, RunOfEqualKeysOverManyBlocksStartsBeforeIt)
{
    std::vector<std::string> keys;
    std::string data;
    for (int k = 0; k < 15; ++k) {
        keys.push_back(number_text(k < 5 ? k : k < 10 ? 7 : k + 10));
        data += block_line(k);
    }
    put_files(16, keys, 4, data);
    first(request_for("0007", read_on));
    EXPECT_EQ(offered.front(), block_line(4));
}

TEST_F(IndexSearch, KeyCopyIsTerminatedAndZeroFilled)
{
    static std::vector<std::string> copies;
    copies.clear();
    search_request request = request_for("X", read_on);
    request.compare_key = [](const search_request&, const char* key) {
        copies.push_back(std::string(key, key_copy_size + 1));
        return 1;
    };
    std::string full(20, 'F');
    put_files(16, {full, full}, 20, block_line(0) + block_line(1));
    first(request);
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies.front(), full + '\0');

    release_database();
    place_database_on_c();
    copies.clear();
    std::string with_nul("AB\0CDEFG", 8);
    put_files(16, {with_nul, with_nul}, 8, block_line(0) + block_line(1));
    first(request);
    ASSERT_FALSE(copies.empty());
    EXPECT_EQ(copies.front(), std::string("AB") + std::string(19, '\0'));
}

TEST_F(IndexSearch, TailOfTheBlocksFirstRecordIsForgiven)
{
    // Blocks of 10 bytes: block 2 begins inside the first record.
    std::string data = "0010,first record xxxxxxx\n"
                       "0020,second\n"
                       "0030,third\n";
    put_files(10, {"0010", "0010", "0010", "0020", "0030"}, 4, data);

    EXPECT_EQ(first(request_for("0020", match_text)), first_result::found);
    EXPECT_EQ(offered, (std::vector<std::string>{"xxxxx\n", "0020,second\n"}));
    EXPECT_EQ(emitted, "0020,second\n");
    EXPECT_EQ(output.records_found, 1);

    // The next line is past the run; then the file ends.
    EXPECT_EQ(next(request_for("0020", match_text)), next_result::end);
    EXPECT_STREQ(database.line, "0030,third\n");
    EXPECT_EQ(next(request_for("0020", match_text)), next_result::end);
    EXPECT_EQ(std::string(database.line, line_size), std::string(line_size, '\0'));

    // A tail, then a line past the run: no such record.
    offered.clear();
    EXPECT_EQ(first(request_for("0015", match_text)), first_result::no_record);
    EXPECT_EQ(emitted, "");
    EXPECT_STREQ(database.line, "0020,second\n");
    EXPECT_EQ(output.records_found, 1);
}

TEST_F(IndexSearch, TailThatLooksLikeTheRunIsNotARecord)
{
    // Block 1 begins inside the first record, at text that reads like a
    // record of the run; only the whole line after it is one.
    std::string data = "0010,prev 0020,x\n"
                       "0020,second\n";
    put_files(10, {"0010", "0010", "0020"}, 4, data);

    EXPECT_EQ(first(request_for("0020", match_text)), first_result::found);
    EXPECT_EQ(offered, (std::vector<std::string>{"0020,x\n", "0020,second\n"}));
    EXPECT_EQ(emitted, "0020,second\n");
    EXPECT_EQ(output.records_found, 1);
}

TEST_F(IndexSearch, BlockAfterALineFeedBeginsWithAWholeLine)
{
    // Block 1 begins right after the first line feed: its first line is a
    // whole record, and a match there is emitted.
    put_files(11, {"0010", "0020"}, 4, "0010,first\n0020,second\n");
    scripted = {0};
    EXPECT_EQ(first(request_for("9999", script_match)), first_result::found);
    EXPECT_EQ(offered, (std::vector<std::string>{"0020,second\n"}));
    EXPECT_EQ(emitted, "0020,second\n");
}

TEST_F(IndexSearch, ScanForgivesOneNegativeAnswerOnly)
{
    put_files(100, {"A", "B"}, 1, "l0\nl1\nl2\nl3\nl4\n");
    struct {
        std::vector<int> answers;
        first_result result;
        std::size_t lines_read;
    } cases[] = {
        {{0}, first_result::found, 1},
        {{-1, 0}, first_result::found, 2},
        {{1, 1, -1, 1, 0}, first_result::found, 5},
        {{-1, -1}, first_result::no_record, 2},
        {{-1, 1, 1, -1}, first_result::no_record, 4},
        {{1, -1, 1, -1}, first_result::no_record, 4},
        {{1, 1, 1, 1, 1}, first_result::end_of_file, 5},
        {{-1, 1, 1, 1, 1}, first_result::end_of_file, 5},
    };
    for (auto& c : cases) {
        scripted = c.answers;
        offered.clear();
        output.records_found = 0;
        EXPECT_EQ(first(request_for("A", script_match)), c.result);
        EXPECT_EQ(offered.size(), c.lines_read);
        EXPECT_EQ(output.records_found, c.result == first_result::found ? 1 : 0);
    }
}

TEST_F(IndexSearch, ShortMatchingLineOfAWholeCallsignIsNotShown)
{
    std::string nineteen = "KA1ABC," + std::string(11, 'N') + "\n";
    std::string twenty = "KA1ABC," + std::string(12, 'N') + "\n";
    struct {
        std::string line;
        int key_length;
        first_result result;
    } cases[] = {
        {nineteen, 6, first_result::short_line},
        {twenty, 6, first_result::found},
        {nineteen, 4, first_result::found},
        {nineteen, 3, first_result::found},
    };
    for (auto& c : cases) {
        release_database();
        place_database_on_c();
        put_files(100, {"ABC1KA"}, 6, c.line);
        output.records_found = 0;
        scripted = {0};
        offered.clear();
        EXPECT_EQ(first(request_for("ABC1KA", script_match, c.key_length)), c.result);
        if (c.result == first_result::found) {
            EXPECT_EQ(emitted, c.line);
            EXPECT_EQ(output.records_found, 1);
        } else {
            EXPECT_EQ(emitted, "");
            EXPECT_EQ(output.records_found, 0);
            EXPECT_STREQ(database.line, c.line.c_str());
        }
    }
}

TEST_F(IndexSearch, LongLineArrivesInTwoPieces)
{
    put_files(100, {"A"}, 1, std::string(300, 'A') + "\n");
    EXPECT_EQ(first(request_for("A", read_on)), first_result::end_of_file);
    EXPECT_EQ(offered, (std::vector<std::string>{std::string(255, 'A'), std::string(45, 'A') + "\n"}));
    EXPECT_EQ(std::string(database.line, line_size), std::string(line_size, '\0'));
}

TEST_F(IndexSearch, GetNextGoesOnInTheLatestFile)
{
    put_files(100, {"0010"}, 4, "0010,a\n0010,b\n0020,c\n");
    search_request request = request_for("0010", match_text);
    EXPECT_EQ(first(request), first_result::found);
    EXPECT_EQ(next(request), next_result::record);
    EXPECT_STREQ(database.line, "0010,b\n");
    EXPECT_EQ(next(request), next_result::end);
    EXPECT_EQ(next(request), next_result::end);
    EXPECT_EQ(database.line[0], '\0');

    // A new search seeks anew, wherever the last one left the stream.
    EXPECT_EQ(first(request), first_result::found);
    EXPECT_EQ(emitted, "0010,a\n");
}

// A sink that keeps every record it is given, and stops quietly after
// wanted of them (0: never).
struct kept_records {
    std::vector<std::string> lines;
    std::size_t wanted = 0;
    int asked_before_line = 0;
};

sink_answer keep_record(record_sink& sink, char* line, int length)
{
    auto& kept = *static_cast<kept_records*>(sink.context);
    EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(line));
    kept.lines.push_back(line);
    return kept.wanted != 0 && kept.lines.size() >= kept.wanted ? sink_answer::enough
                                                                 : sink_answer::go_on;
}

sink_answer count_before_line(record_sink& sink)
{
    ++static_cast<kept_records*>(sink.context)->asked_before_line;
    return sink_answer::go_on;
}

record_sink keeping(kept_records& kept)
{
    record_sink sink;
    sink.deliver = keep_record;
    sink.before_line = count_before_line;
    sink.context = &kept;
    return sink;
}

TEST_F(IndexSearch, RunHandsEveryRecordToTheSinkUntilItHasEnough)
{
    put_files(100, {"0010"}, 4, "0005,x\n0010,a\n0010,b\n0010,c\n0020,d\n");
    search_request request = request_for("0010", match_text);
    struct {
        std::size_t wanted;
        std::vector<std::string> lines;
        int asked;
    } cases[] = {
        {0, {"0010,a\n", "0010,b\n", "0010,c\n"}, 3},
        {2, {"0010,a\n", "0010,b\n"}, 1},
        {1, {"0010,a\n"}, 0},
    };
    for (auto& c : cases) {
        kept_records kept;
        kept.wanted = c.wanted;
        record_sink sink = keeping(kept);
        search_cursor cursor = shared_cursor();
        EXPECT_EQ(run_search(request, cursor, sink), search_result::done);
        EXPECT_EQ(kept.lines, c.lines);
        EXPECT_EQ(kept.asked_before_line, c.asked);
    }
    kept_records kept;
    record_sink sink = keeping(kept);
    search_cursor cursor = shared_cursor();
    EXPECT_EQ(run_search(request_for("0015", match_text), cursor, sink), search_result::no_record);
    EXPECT_TRUE(kept.lines.empty());
}

TEST_F(IndexSearch, ACursorsLineBudgetEndsTheSearchWithABudgetFault)
{
    // The run of 0010 reads five lines: the one before it, its three and
    // the one after.
    put_files(100, {"0010"}, 4, "0005,x\n0010,a\n0010,b\n0010,c\n0020,d\n");
    search_request request = request_for("0010", match_text);
    struct {
        long budget;
        search_result result;
        std::size_t records;
    } cases[] = {
        {-1, search_result::done, 3}, {5, search_result::done, 3}, {4, search_result::fault, 3},
        {2, search_result::fault, 1}, {1, search_result::fault, 0}, {0, search_result::fault, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.budget);
        kept_records kept;
        record_sink sink = keeping(kept);
        search_cursor cursor = shared_cursor();
        cursor.lines_left = c.budget;
        EXPECT_EQ(run_search(request, cursor, sink), c.result);
        EXPECT_EQ(kept.lines.size(), c.records);
        EXPECT_EQ(cursor.fault.kind, c.result == search_result::fault ? budget_fault : no_fault);
    }
}

TEST_F(IndexSearch, CursorsWithTheirOwnStreamsDoNotDisturbEachOther)
{
    put_files(100, {"0010"}, 4, "0010,a\n0010,b\n0020,c\n0020,d\n");
    load_index(database.files[0]);
    open_data_file(database.files[0]);
    char line_one[line_size];
    char line_two[line_size];
    search_cursor one{&database, line_one, nullptr, {open_data_stream(database.files[0])}};
    search_cursor two{&database, line_two, nullptr, {open_data_stream(database.files[0])}};
    search_request first_run = request_for("0010", match_text);
    search_request second_run = request_for("0020", match_text);
    ASSERT_EQ(find_first(first_run, one), first_result::found);
    ASSERT_EQ(find_first(second_run, two), first_result::found);
    EXPECT_STREQ(line_one, "0010,a\n");
    EXPECT_STREQ(line_two, "0020,c\n");
    EXPECT_EQ(find_next(first_run, one), next_result::record);
    EXPECT_STREQ(line_one, "0010,b\n");
    EXPECT_EQ(find_next(second_run, two), next_result::record);
    EXPECT_STREQ(line_two, "0020,d\n");
    EXPECT_EQ(find_next(first_run, one), next_result::end);
    // Neither touched the shared line buffer nor the file's own stream.
    EXPECT_EQ(database.line[0], '\0');
    EXPECT_EQ(std::ftell(database.files[0].data_stream), 0);
    std::fclose(one.streams[0]);
    std::fclose(two.streams[0]);
}

// The file that the block streams of the next test read.
std::string block_stream_file;

std::FILE* open_test_block_stream(const char*)
{
    return default_platform().open_block_stream(block_stream_file.c_str());
}

// The same searches through block streams (kavd's workers') on a file of
// the same bytes as through a plain stream: the same answers, lines offered
// and lines left, with tails, a block after a line feed, CR LF, and buffers
// that hold a block or less than a line.
TEST_F(IndexSearch, BlockStreamsFindWhatPlainStreamsFind)
{
    SKIP_ON_WINDOWS("a block stream is a plain stream there");
    std::string folder = make_temp_folder("kav-block-");
    ASSERT_FALSE(folder.empty());
    block_stream_file = "C:\\" + folder + "\\data.dat";
    platform.open_block_stream = open_test_block_stream;
    struct {
        long bytesperkey;
        std::vector<std::string> keys;
        std::string data;
    } files[] = {
        {10, {"0010", "0010", "0010", "0020", "0030"}, "0010,first record xxxxxxx\n0020,second\n0030,third\n"},
        {10, {"0010", "0010", "0020"}, "0010,prev 0020,x\n0020,second\n"},
        {11, {"0010", "0020"}, "0010,first\n0020,second\n"},
        {12, {"0010", "0020", "0020"}, "0010,first\r\n0020,second\r\n0020,third\r\n"},
    };
    for (auto& file : files) {
        release_database();
        use_test_disc();
        place_database_on_c();
        put_files(file.bytesperkey, file.keys, 4, file.data);
        std::ofstream(folder + "/data.dat", std::ios::binary) << file.data;
        load_index(database.files[0]);
        open_data_file(database.files[0]);
        for (int buffer : {0, 8}) {
            for (const char* key : {"0010", "0015", "0020", "0025", "0030", "9999"}) {
                SCOPED_TRACE(file.data + " " + key + " buffer " + std::to_string(buffer));
                search_request request = request_for(key, match_text);
                char plain_line[line_size];
                char block_line[line_size];
                search_cursor plain{&database, plain_line, nullptr, {open_data_stream(database.files[0])}};
                search_cursor block{&database, block_line, nullptr, {open_search_stream(database.files[0])}};
                ASSERT_NE(block.streams[0], nullptr);
                if (buffer)
                    ASSERT_EQ(set_stream_buffer(block.streams[0], static_cast<std::size_t>(buffer)), 0);
                offered.clear();
                first_result plain_result = find_first(request, plain);
                std::vector<std::string> plain_offered = offered;
                offered.clear();
                EXPECT_EQ(find_first(request, block), plain_result);
                EXPECT_EQ(offered, plain_offered);
                EXPECT_STREQ(block_line, plain_line);
                for (int next = 0; next < 3; ++next) {
                    EXPECT_EQ(find_next(request, block), find_next(request, plain));
                    EXPECT_STREQ(block_line, plain_line);
                }
                platform.close_stream(plain.streams[0]);
                platform.close_stream(block.streams[0]);
            }
        }
    }
    std::filesystem::remove_all(folder);
}

// find_first on kav's cursor; a fault ends the run with kav's message, as
// kav's listings end it.
void first_or_end(const search_request& request)
{
    search_cursor cursor = shared_cursor();
    if (find_first(request, cursor) == first_result::fault)
        end_with_fault(cursor.fault);
}

TEST_F(IndexSearch, UnknownFileTypeIsAnInternalError)
{
    put_files(100, {"A"}, 1, "x\n");
    search_request request = request_for("A", read_on);
    request.file_type = 'q';
    platform.exit_process = [](int status) { throw ended{status}; };
    testing::internal::CaptureStdout();
    int status = 0;
    try {
        first_or_end(request);
    } catch (const ended& e) {
        status = e.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "INTERNAL ERROR! File type q not present in internal tables!\n");
    EXPECT_EQ(status, 1);
}

TEST_F(IndexSearch, DataStreamThatCannotSeekIsAnIoError)
{
    put_files(100, {"A"}, 1, "x\n");
    // A pipe cannot be positioned, not even at its start. Windows tells it
    // as an invalid argument.
    const int no_seek = host_is_windows ? EINVAL : ESPIPE;
    platform.open_stream = [](const char*, const char*) { return popen("echo x", "r"); };
    platform.close_stream = [](std::FILE* stream) { return pclose(stream); };
    EXPECT_EXIT(first_or_end(request_for("A", read_on)), testing::ExitedWithCode(1),
                testing::Eq("IO ERROR - TERMINATING!\nOn file:<C:\\callbk\\callbkc.dat> "
                            "Operation:<Seeking to start position>\n error code " +
                            std::to_string(no_seek) + " (" + std::strerror(no_seek) + ")\n"));
}

// A sink that keeps every record it is handed, as a third front end would.
struct kept_lines {
    std::vector<std::string> lines;
};

record_sink keeping_sink(kept_lines& kept)
{
    record_sink sink;
    sink.context = &kept;
    sink.deliver = [](record_sink& s, char* line, int) {
        static_cast<kept_lines*>(s.context)->lines.push_back(line);
        return sink_answer::go_on;
    };
    return sink;
}

// run_search on the global database's cursor, with what it wrote.
struct search_outcome {
    search_result result;
    database_fault fault;
    std::string out;
    std::string err;
    std::vector<std::string> lines;
};

search_outcome search_with_sink(const search_request& request)
{
    search_outcome outcome;
    kept_lines kept;
    record_sink sink = keeping_sink(kept);
    search_cursor cursor = shared_cursor();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.result = run_search(request, cursor, sink);
    outcome.err = testing::internal::GetCapturedStderr();
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.fault = cursor.fault;
    outcome.lines = kept.lines;
    return outcome;
}

TEST_F(IndexSearch, FaultsComeBackInTheCursorAndNothingIsPrinted)
{
    put_files(100, {"A", "B"}, 1, "A1\nB1\n");
    search_outcome found = search_with_sink(request_for("B", match_text, 1));
    EXPECT_EQ(found.result, search_result::done);
    EXPECT_EQ(found.lines, std::vector<std::string>{"B1\n"});

    // A seek that fails, through the platform table.
    platform.seek_stream = [](std::FILE*, long) {
        errno = EIO;
        return -1;
    };
    search_outcome seek = search_with_sink(request_for("B", match_text, 1));
    EXPECT_EQ(seek.result, search_result::fault);
    EXPECT_EQ(seek.out + seek.err, "");
    EXPECT_TRUE(seek.lines.empty());
    EXPECT_EQ(seek.fault.kind, io_fault);
    EXPECT_EQ(seek.fault.path, "C:\\callbk\\callbkc.dat");
    EXPECT_STREQ(seek.fault.operation, "Seeking to start position");
    EXPECT_EQ(seek.fault.error_code, EIO);
    EXPECT_EQ(fault_message(seek.fault),
              "IO ERROR - TERMINATING!\nOn file:<C:\\callbk\\callbkc.dat> "
              "Operation:<Seeking to start position>\n error code " +
                  std::to_string(EIO) + " (" + std::strerror(EIO) + ")\n");
    EXPECT_EQ(fault_reason(seek.fault),
              std::string("Seeking to start position: ") + std::strerror(EIO));
    platform.seek_stream = default_platform().seek_stream;

    search_request unknown = request_for("B", match_text, 1);
    unknown.file_type = 'q';
    search_outcome type = search_with_sink(unknown);
    EXPECT_EQ(type.result, search_result::fault);
    EXPECT_EQ(type.out + type.err, "");
    EXPECT_EQ(fault_message(type.fault),
              "INTERNAL ERROR! File type q not present in internal tables!\n");
    EXPECT_TRUE(fault_on_standard_output(type.fault));

    // A key table that cannot be loaded when the search needs it.
    release_database();
    place_database_on_c();
    disc.files.erase(disc_path('c', "idx"));
    search_outcome index = search_with_sink(request_for("B", match_text, 1));
    EXPECT_EQ(index.result, search_result::fault);
    EXPECT_EQ(index.out + index.err, "");
    EXPECT_EQ(index.fault.path, "C:\\callbk\\callbkc.idx");
    EXPECT_STREQ(index.fault.operation, "Opening Index file");
    EXPECT_EQ(index.fault.error_code, ENOENT);
}

TEST_F(IndexSearch, ACheckingReaderRefusesDataThatIsNotWhereTheIndexSays)
{
    // Blocks of 10 bytes, one line each, keyed A to D.
    put_files(10, {"A", "B", "C", "D"}, 1, "Aaaaaaaaa\nBbbbbbbbb\nCcccccccc\nDdddddddd\n");
    database.own_copies = 1;
    EXPECT_EQ(search_with_sink(request_for("D", match_text, 1)).result, search_result::done);
    // Past every key: the file's own end, as long as it is as long as the
    // index needs; shorter, it was cut.
    EXPECT_EQ(search_with_sink(request_for("E", match_text, 1)).result, search_result::no_record);
    platform.stream_size = [](std::FILE*) -> long long { return 25; };
    search_outcome cut = search_with_sink(request_for("E", match_text, 1));
    EXPECT_EQ(cut.result, search_result::fault);
    EXPECT_EQ(cut.fault.kind, cut_short_fault);
    EXPECT_EQ(fault_reason(cut.fault), "data file is cut short: 25 bytes, its index needs at least 30");
    database.own_copies = 0;
    EXPECT_EQ(search_with_sink(request_for("E", match_text, 1)).result, search_result::no_record);
    platform.stream_size = default_platform().stream_size;
    release_database();
    place_database_on_c();

    // The index says the run of AZ ends before B's block at byte 10; the
    // data holds lines before AZ far past it.
    std::string data = "A\n";
    for (int i = 0; i < 120; ++i)
        data += "AA........\n";
    data += "AZ\nB\n";
    put_files(10, {"A", "B"}, 1, data);
    database.own_copies = 1;
    search_outcome misplaced = search_with_sink(request_for("AZ", match_text, 2));
    EXPECT_EQ(misplaced.result, search_result::fault);
    EXPECT_EQ(misplaced.fault.kind, misplaced_fault);
    EXPECT_EQ(misplaced.fault.path, "C:\\callbk\\callbkc.dat");
    // A reader that trusts its files (kav) reads on and finds it.
    database.own_copies = 0;
    EXPECT_EQ(search_with_sink(request_for("AZ", match_text, 2)).lines,
              std::vector<std::string>{"AZ\n"});
    release_database();
    place_database_on_c();

    // A read that fails is a fault too, not the end of the file. A folder
    // opens as a stream on POSIX hosts, and every read of it fails.
    if (host_is_windows)
        return;
    put_files(10, {"A", "B"}, 1, "A\nB\n");
    platform.open_stream = [](const char*, const char*) { return std::fopen("/", "r"); };
    platform.close_stream = [](std::FILE* stream) { return std::fclose(stream); };
    database.own_copies = 1;
    search_outcome unread = search_with_sink(request_for("B", match_text, 1));
    EXPECT_EQ(unread.result, search_result::fault);
    EXPECT_STREQ(unread.fault.operation, "Reading Data file");
    EXPECT_EQ(unread.fault.error_code, EISDIR);
    database.own_copies = 0;
    EXPECT_EQ(search_with_sink(request_for("B", match_text, 1)).result, search_result::no_record);
}

TEST(ReadLine, EmptyBufferAtTheEnd)
{
    database = {};
    std::FILE* stream = std::tmpfile();
    std::fputs("one\ntwo", stream);
    std::rewind(stream);
    EXPECT_EQ(read_line(stream, database.line), 0);
    EXPECT_STREQ(database.line, "one\n");
    EXPECT_EQ(read_line(stream, database.line), 0);
    EXPECT_STREQ(database.line, "two");
    EXPECT_EQ(read_line(stream, database.line), -1);
    EXPECT_EQ(std::string(database.line, line_size), std::string(line_size, '\0'));
    std::fclose(stream);
}

}  // namespace
