// Name search: the comparer over the last name's own length (at most the
// 16 characters of an index key) and the matcher's rules for whole names,
// "*" prefixes and first-name prefixes.
#include "queries/name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/files.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "database/test_disc.h"
#include "queries/record_lines.h"
#include "program_state.h"

namespace {

// The request find_name builds for an upper-cased last name (cut at its
// "*", which sets the wildcard) and first name.
struct name_request {
    std::string last;
    std::string first;
    char key[name_key_size] = {};
    search_request request;

    name_request(const std::string& last_name, const std::string& first_name)
    {
        std::size_t star = last_name.find('*');
        last = last_name.substr(0, star);
        first = first_name.substr(0, first_name.find('*'));
        std::strncpy(key, last.c_str(), name_key_size - 1);
        request.key = key;
        request.secondary_text = first.c_str();
        request.primary_text = last.c_str();
        request.wildcard = star != std::string::npos;
        request.key_length = request.wildcard ? static_cast<int>(last.size()) : 16;
        request.secondary_length = static_cast<int>(first.size());
        request.primary_length = static_cast<int>(last.size());
        request.compare_key = compare_name;
        request.match_record = match_name;
        request.file_type = 'n';
    }
};

class NameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
    }
};

TEST_F(NameTest, CompareIsAPrefixComparisonOverTheLastName)
{
    struct {
        const char* last;
        const char* index_key;
        int answer;
    } cases[] = {
        {"SMITH", "SMITH", 0},
        {"SMITH", "SMITHSON", 0},           // over the last name's own length
        {"SMITH", "SMIT", 1},
        {"SMITH", "SMYTH", -1},
        {"SMI*", "SMITHSON", 0},
        {"SMI*", "SMA", 1},
        {"*", "ANYONE", 0},                 // an empty last name equals every key
        {"VANDERHOOGSTRAATEN", "VANDERHOOGSTRAAT", 0},   // at most 16 characters
        {"VANDERHOOGSTRAATEN", "VANDERHOOGSTRAAU", -1},
        {"\xC4LBERG", "ZANE", 1},           // bytes compare unsigned
    };
    for (auto& c : cases) {
        name_request n(c.last, "");
        char copy[key_copy_size] = {};
        std::strncpy(copy, c.index_key, 16);
        EXPECT_EQ(compare_name(n.request, copy), c.answer) << c.last << " / " << c.index_key;
    }
}

TEST_F(NameTest, MatchTakesWholeNamesPrefixesAndFirstNamePrefixes)
{
    struct {
        const char* last;
        const char* first;
        const char* record_last;
        const char* record_first;
        int answer;
    } cases[] = {
        {"SMITH", "", "SMITH", "JOHN", 0},
        {"SMITH", "", "SMITHSON", "JOHN", -1},    // past the run
        {"SMITH", "", "SMIT", "JOHN", 1},         // before it
        {"SMITH", "J", "SMITH", "JOHN", 0},       // a first name is a prefix
        {"SMITH", "J", "SMITH", "JAMES", 0},
        {"SMITH", "JA", "SMITH", "JOHN", 1},      // right name, other first name: read on
        {"SMITH", "JOHNNY", "SMITH", "JOHN", 1},
        {"SMITH", "ZED", "SMITH", "ADAM", 1},     // never past the run on the first name
        {"SMITH ", "", "SMITH", "JOHN", 1},       // a trailing blank is kept
        {"SMITH ", "", "SMITH ", "JOHN", 0},
        {"SMI*", "", "SMITHSON", "ANN", 0},
        {"SMI*", "", "SMA", "ANN", 1},
        {"SMI*", "", "SN", "ANN", -1},
        {"SM*TH", "", "SMYTHE", "ANN", 0},        // cut at the "*"
        {"SMI*", "AN", "SMITHSON", "ANN", 0},
        {"SMI*", "AN", "SMITHSON", "BOB", 1},
        {"*", "JO", "ZZYZX", "JOAN", 0},          // the whole file, by first name
        {"*", "JO", "ZZYZX", "ALICE", 1},
        {"*", "", "AARDVARK", "ALICE", 0},
        {"VANDERHOOGSTRAATEN", "", "VANDERHOOGSTRAATS", "ANN", -1},  // the whole name decides
        {"VANDERHOOGSTRAATEN", "", "VANDERHOOGSTRAATA", "ANN", 1},
        {"VANDERHOOGSTRAATEN", "", "VANDERHOOGSTRAATEN", "ANN", 0},
    };
    for (auto& c : cases) {
        name_request n(c.last, c.first);
        std::string line = record_line("W 1AB ", c.record_last, c.record_first, "RENO", "NV", "89501");
        EXPECT_EQ(match_name(n.request, line.c_str()), c.answer)
            << c.last << "," << c.first << " / " << c.record_last << "," << c.record_first;
    }
}

}  // namespace

namespace {

// The name file of a small disc, one block, and a sink that captures what
// the search core hands it.
class NameSearch : public disc_test {
protected:
    void SetUp() override
    {
        disc_test::SetUp();
        place_database_on_c();
        std::string data = record_line("K1AA", "MULLER", "HANS", "BERN", "NY", "10001") +
                           record_line("K1AB", "MULLER", "JOSEF", "BERN", "NY", "10001") +
                           record_line("K1AC", "MUNRO", "ANNE", "BERN", "NY", "10001");
        disc.files[disc_path('n', "dat")] = data;
        disc.files[disc_path('n', "idx")] = index_file(4096, {"MULLER", "MUNRO"}, 16);
    }

    search_result search(const char* last, const char* first)
    {
        kept.clear();
        record_sink sink;
        sink.deliver = [](record_sink& s, char* line, int) {
            static_cast<std::vector<std::string>*>(s.context)->push_back(line);
            return sink_answer::go_on;
        };
        sink.context = &kept;
        search_cursor cursor = shared_cursor();
        return search_name(last, first, cursor, sink, query);
    }

    std::vector<std::string> kept;
    name_query query;
};

TEST_F(NameSearch, NamesBeyondAsciiAreLookedForFoldedAndAMissKeepsThemAsTyped)
{
    struct {
        const char* last;
        const char* first;
        search_result result;
        std::vector<std::string> calls;
        const char* typed_last;   // as the query keeps it for a miss
    } cases[] = {
        {"muller", "", search_result::done, {"K1AA", "K1AB"}, "MULLER"},
        {"M\xC3\xBCller", "", search_result::done, {"K1AA", "K1AB"}, "M\xC3\xBCLLER"},
        {"M\xFCller", "j", search_result::done, {"K1AB"}, "M\xFCLLER"},
        {"MU*", "ANNE", search_result::done, {"K1AC"}, "MU"},
        {"muller", "J\xC3\xB6rg", search_result::no_record, {}, "MULLER"},
        {"M\xC3\xA9ier", "", search_result::no_record, {}, "M\xC3\xA9IER"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.last);
        EXPECT_EQ(search(c.last, c.first), c.result);
        std::vector<std::string> calls;
        for (const std::string& line : kept)
            calls.push_back(line.substr(0, line.find(',')));
        EXPECT_EQ(calls, c.calls);
        EXPECT_STREQ(query.last, c.typed_last);
    }
}

}  // namespace
