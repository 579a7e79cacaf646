// Pages far into a long run, found by the counts of records in each block
// of the data files instead of by reading the records before them: every
// page (each offset of each run, at the run's end and past it) is the page
// that reading the run from its start gives, on small blocks that records
// cross, with LF and CR LF line ends, a Ctrl-Z after the last line or no
// line feed after it; deep pages need only a few lines; and a data file
// changed in place since the load is read, not counted off.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/kavd_process.h"
#include <nlohmann/json.hpp>

#include "answers.h"
#include "e2e/harness.h"
#include "platform/platform.h"

namespace {

// Records of a few states, California's the longest run, with last names
// that share their beginnings (SMITH, SMITHSON; a name of the sixteen
// characters a name key holds, and one a letter longer), Texan cities that
// begin alike, and streets of many lengths, so that lines cross the blocks
// at every place and some are longer than a block.
std::string paging_records()
{
    const char* states[] = {"AK", "AZ", "CA", "CA", "CA", "CA", "CO", "NY", "TX", "TX"};
    const char* california[] = {"FRESNO", "SAN DIEGO", "SAN JOSE", "SANTA ROSA", "SAN"};
    const char* texas[] = {"AUSTIN", "AUSTINVILLE", "WACO"};
    const char* names[] = {"SMITH",  "SMITH",           "SMITHSON",          "JONES",
                           "ADAMS",  "VANDERWESTHUIZEN", "VANDERWESTHUIZENA", "SMYTHE"};
    const char* firsts[] = {"JOHN", "JANE", "MARY", "JOSE"};
    std::string records;
    unsigned seed = 7;
    auto next = [&seed](unsigned below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    for (int i = 0; i < 420; ++i) {
        char call[8] = {'K', static_cast<char>('0' + i / 676 % 10),
                        static_cast<char>('A' + i / 26 % 26), static_cast<char>('A' + i % 26), 0};
        const char* state = states[next(10)];
        std::string city = std::string(state) == "CA"   ? california[next(5)]
                           : std::string(state) == "TX" ? texas[next(3)]
                                                        : "ANYTOWN";
        std::string street = std::to_string(next(9000) + 1) + " " +
                             std::string(next(8) == 0 ? 90 + next(25) : next(60), 'X') + " ST";
        std::string zip = next(3) == 0 ? "94110" : std::to_string(10000 + next(80000));
        records += std::string(call) + "," + names[next(8)] + ",," + firsts[next(4)] + ",Q,,,," +
                   street + "," + city + "," + state + "," + zip + ",E,,\n";
    }
    return records;
}

struct paged_run {
    const char* target;   // without limit and offset
    bool counted;         // whose matcher takes every line of its key run
};

const paged_run runs[] = {
    {"/v1/location?state=CA", true},
    {"/v1/location?state=CA&city=SAN*", true},
    {"/v1/location?state=TX&city=WACO", true},
    {"/v1/location?state=TX&city=AUSTIN", false},
    {"/v1/name?last=*", true},
    {"/v1/name?last=SMI*", true},
    {"/v1/name?last=SMITH", true},
    {"/v1/name?last=VANDERWESTHUIZEN", false},
    {"/v1/name?last=*&first=J", false},
    {"/v1/zip/94110", true},
    {"/v1/location?state=CA&city=SAN", false},
    {"/v1/location?state=CA&city=SANTA*", false},
    {"/v1/location?state=CA&city=SAN JO*", false},
    {"/v1/location?state=TX&city=AUSTIN*", false},
    {"/v1/location?state=TX&city=AUSTI*", false},
    {"/v1/location?state=CA&city=FRESNO", false},
    {"/v1/name?last=JONES", false},
    {"/v1/name?last=SMITH*", false},
    {"/v1/name?last=VANDERWESTHUIZEN*", false},
    {"/v1/name?last=VANDERWESTHUIZENA", false},
};

// kavd's worker lets a request read 256 lines before handing it to a
// long-search thread; a page found by the counts needs far fewer.
constexpr long counted_page_lines = 40;

// A data file's text and where each of its lines begins.
struct data_lines {
    std::string text;
    std::vector<std::size_t> starts;

    explicit data_lines(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        text = whole.str();
        starts.push_back(0);
        for (std::size_t at = 0; at + 1 < text.size(); ++at)
            if (text[at] == '\n')
                starts.push_back(at + 1);
    }
    std::string line(std::size_t i) const
    {
        std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        return text.substr(starts[i], end - starts[i]);
    }
};

// Where field n of a record begins.
std::size_t field_at(const std::string& record, int n)
{
    std::size_t at = 0;
    for (int commas = 0; commas < n; ++commas)
        at = record.find(',', at) + 1;
    return at;
}

// Writes text over a file's bytes from offset on, keeping its size.
void write_over(const std::string& path, std::size_t offset, const std::string& text)
{
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out << text;
}

class IndexPaging : public testing::Test {
protected:
    void build(const std::vector<std::string>& build_args)
    {
        loaded.reset();
        folder = std::make_unique<temp_folder>();
        build_database(*folder, "db", paging_records(), build_args);
    }

    // Whether searches hold the data files against their stamps at load,
    // as kavd's do; a test of the counts alone may turn it off.
    bool hold_files = true;

    void load()
    {
        database_place where;
        where.country_file = test_country_file;
        where.folder = folder->path() + "/db";
        database_fault fault;
        loaded = load_served(where, 1, false, fault);
        ASSERT_TRUE(loaded) << fault_message(fault);
    }

    // The answer, and whether it was found within lines (-1: any number);
    // with counted false the run is read from its start, as before the
    // counts.
    answer ask(const std::string& target, bool counted, long lines = -1, bool* within = nullptr)
    {
        request_place place = serving_place(*loaded, 0, line, day_of(std::time(nullptr)));
        if (!counted)
            place.cursor.counts = nullptr;
        if (!hold_files) {
            place.cursor.loaded_stamps = nullptr;
            place.cursor.files_changed = nullptr;
        }
        place.cursor.lines_left = lines;
        answer reply = answer_target(target, place);
        if (within)
            *within = place.cursor.fault.kind != budget_fault;
        return reply;
    }

    // The records of a whole run, read.
    std::size_t run_length(const std::string& target)
    {
        answer whole = ask(target + (target.find('?') == std::string::npos ? "?" : "&") +
                               "limit=1000",
                           false);
        if (whole.status != 200)
            return 0;
        return nlohmann::json::parse(whole.body)["records"].size();
    }

    // Every page of limit records of every run, from each offset to one past
    // the end, counted and read.
    void expect_pages_as_read(int limit)
    {
        for (const paged_run& run : runs) {
            std::string base = run.target;
            std::size_t length = run_length(base);
            ASSERT_GT(length, 3u) << base;
            for (std::size_t offset = 0; offset <= length + 1; ++offset) {
                std::string target = base + (base.find('?') == std::string::npos ? "?" : "&") +
                                     "limit=" + std::to_string(limit) +
                                     "&offset=" + std::to_string(offset);
                SCOPED_TRACE(target);
                answer read = ask(target, false);
                bool within = false;
                answer counted = ask(target, true, run.counted ? counted_page_lines : -1, &within);
                ASSERT_EQ(counted.status, read.status);
                ASSERT_EQ(counted.body, read.body);
                EXPECT_TRUE(within);
            }
        }
    }

    std::unique_ptr<temp_folder> folder;
    std::shared_ptr<served_database> loaded;
    char line[line_size] = {};
};

TEST_F(IndexPaging, EveryPageIsThePageReadFromTheRunsStart)
{
    struct {
        const char* label;
        std::vector<std::string> build_args;
        int limit;
    } builds[] = {
        // Blocks shorter than some lines, so that some blocks begin no
        // record at all, and records that fill them.
        {"LF, blocks of 150 bytes", {"--bytes-per-key", "150"}, 2},
        {"CR LF, blocks of 700 bytes", {"--bytes-per-key", "700", "--crlf"}, 3},
    };
    for (auto& build : builds) {
        SCOPED_TRACE(build.label);
        IndexPaging::build(build.build_args);
        load();
        expect_pages_as_read(build.limit);
        // The deepest page of the longest run needs more lines than a page
        // when read, and is found within them by the counts.
        std::size_t length = run_length("/v1/name?last=*");
        std::string deep = "/v1/name?last=*&limit=2&offset=" + std::to_string(length - 1);
        bool within = true;
        ask(deep, false, counted_page_lines, &within);
        EXPECT_FALSE(within);
        answer found = ask(deep, true, counted_page_lines, &within);
        EXPECT_TRUE(within);
        EXPECT_EQ(nlohmann::json::parse(found.body)["records"].size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(found.body)["more"], false);
    }
}

TEST_F(IndexPaging, ADataFileChangedInPlaceIsReadNotCountedOff)
{
    build({"--bytes-per-key", "150"});
    load();
    // Two neighbours well inside California's run with the same city, the
    // second beginning just inside a block: the first's street gives the
    // second enough letters to move its start into the block before. The
    // file keeps its size and its order, so it still fits its index; only
    // the counts are wrong.
    std::string path = folder->path() + "/db/callbks.dat";
    data_lines file(path);
    const std::size_t per_key = 150;
    auto place_of = [&](const std::string& record) {
        std::size_t at = field_at(record, 9);
        return record.substr(at, field_at(record, 11) - at);
    };
    std::vector<std::size_t> california;
    for (std::size_t i = 0; i < file.starts.size(); ++i)
        if (place_of(file.line(i)).find(",CA,") != std::string::npos)
            california.push_back(i);
    ASSERT_GT(california.size(), 30u);
    std::size_t changed = 0;
    std::size_t moved = 0;
    for (std::size_t k = california.size() / 3; k < california.size() * 2 / 3 && !changed; ++k) {
        std::size_t i = california[k];
        std::string first = file.line(i);
        std::size_t into = file.starts[i + 1] % per_key;
        std::size_t letters = std::count(first.begin() + static_cast<long>(field_at(first, 8)),
                                         first.begin() + static_cast<long>(field_at(first, 9)), 'X');
        if (place_of(first) == place_of(file.line(i + 1)) && into + 1 <= letters) {
            changed = i;
            moved = into + 1;
        }
    }
    ASSERT_NE(changed, 0u) << "no neighbours to change";
    std::string first = file.line(changed), second = file.line(changed + 1);
    first.erase(first.find('X', field_at(first, 8)), moved);
    second.insert(field_at(second, 8) + second.substr(field_at(second, 8)).find(' ') + 1, moved, 'X');
    write_over(path, file.starts[changed], first + second);
    // As an edit well after the build would stamp it, whatever the clock's grain.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                               std::chrono::seconds(2));

    std::string base = "/v1/location?state=CA";
    // kavd's searches see that the file is no longer the one loaded, and
    // answer 503 rather than a page that may be wrong.
    EXPECT_EQ(ask(base + "&limit=1000", false).status, 503);
    // Without that check, the counts still see it, and the run is read.
    hold_files = false;
    loaded->changed = false;
    std::size_t length = run_length(base);
    ASSERT_GT(length, 30u);
    auto page = [&](std::size_t offset) {
        return base + "&limit=2&offset=" + std::to_string(offset);
    };
    for (std::size_t offset = 0; offset <= length; ++offset)
        ASSERT_EQ(ask(page(offset), true).body, ask(page(offset), false).body) << page(offset);

    // Had the counts been taken to fit, some page would be wrong.
    loaded->blocks[2].stamp = stream_stamp(loaded->files.files[2].data_stream);
    int wrong = 0;
    for (std::size_t offset = 0; offset <= length; ++offset)
        wrong += ask(page(offset), true).body != ask(page(offset), false).body;
    EXPECT_GT(wrong, 0);
}

TEST_F(IndexPaging, ALineTheReaderTakesInPiecesIsReadNotCountedOff)
{
    // Three SMITHs in a row well inside the name file made one line of the
    // same bytes, too long for the line buffer: the reader hands it over in
    // pieces, each a line to the matcher, where the counts would see one
    // record. The file keeps its order and still fits its index.
    build({"--bytes-per-key", "150"});
    std::string path = folder->path() + "/db/callbkn.dat";
    data_lines file(path);
    std::size_t joined = 0;
    for (std::size_t i = file.starts.size() / 3; i + 3 < file.starts.size() && !joined; ++i) {
        std::string three = file.line(i) + file.line(i + 1) + file.line(i + 2);
        bool smiths = true;
        for (std::size_t j = i; j < i + 3; ++j)
            smiths = smiths && file.line(j).find(",SMITH,") != std::string::npos;
        if (smiths && three.size() > 300)
            joined = i;
    }
    ASSERT_NE(joined, 0u) << "no three SMITHs to join";
    std::string three = file.line(joined) + file.line(joined + 1) + file.line(joined + 2);
    std::replace(three.begin(), three.end() - 1, '\n', ' ');
    write_over(path, file.starts[joined], three);
    load();
    for (const char* base : {"/v1/name?last=*", "/v1/name?last=SMITH"}) {
        std::size_t length = run_length(base);
        for (std::size_t offset = 0; offset <= length; ++offset) {
            std::string target = std::string(base) + "&limit=2&offset=" + std::to_string(offset);
            ASSERT_EQ(ask(target, true).body, ask(target, false).body) << target;
        }
    }
}

TEST_F(IndexPaging, AFileEndingInCtrlZOrWithoutItsLastLineFeedIsPagedAsRead)
{
    struct {
        const char* label;
        std::vector<std::string> build_args;
        bool ctrl_z;   // a Ctrl-Z after the last line; else its line end dropped
    } builds[] = {
        {"CR LF, blocks of 97 bytes, a Ctrl-Z", {"--bytes-per-key", "97", "--crlf"}, true},
        {"LF, blocks of 211 bytes, no last line feed", {"--bytes-per-key", "211"}, false},
    };
    for (auto& build : builds) {
        SCOPED_TRACE(build.label);
        IndexPaging::build(build.build_args);
        for (const char* name : {"callbkc.dat", "callbkn.dat", "callbks.dat", "callbkz.dat"}) {
            std::string path = folder->path() + "/db/" + name;
            std::string text = data_lines(path).text;
            if (build.ctrl_z) {
                text += '\x1a';
            } else {
                text.pop_back();
                if (text.back() == '\r')
                    text.pop_back();
            }
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        }
        load();
        for (const block_counts& counts : loaded->blocks)
            EXPECT_FALSE(counts.before.empty());
        expect_pages_as_read(2);
    }
}

}  // namespace
