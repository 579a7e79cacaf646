// City and state search: the eight-byte key against index keys, ending
// after the key's terminator, and the matcher that ends a run only where
// the state changes.
#include "queries/city_state.h"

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

// The request find_state builds for an upper-cased state and city (cut at
// its "*", which sets the wildcard).
struct state_request {
    std::string state;
    std::string city;
    char key[state_key_size] = {};
    search_request request;

    state_request(const std::string& state_text, const std::string& city_text)
    {
        std::size_t star = city_text.find('*');
        state = state_text;
        city = city_text.substr(0, star);
        std::memcpy(key, state.c_str(), state.size());
        std::memcpy(key + 2, city.c_str(), city.size() < 6 ? city.size() : 6);
        request.key = key;
        request.secondary_text = city.c_str();
        request.primary_text = state.c_str();
        request.key_length = 8;
        request.secondary_length = static_cast<int>(city.size());
        request.primary_length = static_cast<int>(state.size());
        request.compare_key = compare_state;
        request.match_record = match_state;
        request.wildcard = star != std::string::npos;
        request.file_type = 's';
    }
};

class CityStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
    }
};

TEST_F(CityStateTest, CompareEndsAfterTheKeysTerminator)
{
    struct {
        const char* state;
        const char* city;
        const char* index_key;
        int answer;
    } cases[] = {
        {"TX", "", "TX", 0},
        {"TX", "", "TXDALLAS", -1},         // no city: before every city of the state
        {"TX", "", "TW", 1},
        {"TX", "DALLAS", "TXDALLAS", 0},
        {"TX", "DALLAS", "TXDALLAT", -1},
        {"TX", "SAN", "TXSAN AN", -1},      // a short city sorts before the run
        {"TX", "SAN ANTONIO", "TXSAN AN", 0},   // placed by six characters
        {"TX", "SAN ANGELO", "TXSAN AN", 0},
        {"TX", "WACO", "TXWACO", 0},
        {"TX", "\xC9LAN", "TXZAPATA", 1},   // bytes compare unsigned
    };
    for (auto& c : cases) {
        state_request s(c.state, c.city);
        char copy[key_copy_size] = {};
        std::strncpy(copy, c.index_key, 8);
        EXPECT_EQ(compare_state(s.request, copy), c.answer)
            << c.state << " " << c.city << " / " << c.index_key;
    }
}

TEST_F(CityStateTest, MatchEndsTheRunOnlyWhereTheStateChanges)
{
    struct {
        const char* state;
        const char* city;
        const char* record_state;
        const char* record_city;
        int answer;
    } cases[] = {
        {"TX", "", "TX", "DALLAS", 0},          // every city
        {"TX", "*", "TX", "DALLAS", 0},
        {"TX", "", "OK", "TULSA", 1},           // before the state
        {"TX", "", "UT", "OGDEN", -1},          // past it
        {"TX", "DALLAS", "TX", "DALLAS", 0},
        {"TX", "DALLAS", "TX", "AUSTIN", 1},
        {"TX", "DALLAS", "TX", "WACO", 1},      // a later city reads on
        {"TX", "DALLAS", "TX", "DALLAS CENTER", 1},
        {"TX", "DALLAS", "OK", "DALLAS", 1},    // another state's city is never listed
        {"TX", "DALLAS", "UT", "DALLAS", -1},
        {"TX", "SAN*", "TX", "SAN ANTONIO", 0},
        {"TX", "SAN*", "TX", "SANGER", 0},
        {"TX", "SAN*", "TX", "SA", 1},
        {"TX", "SAN*TONIO", "TX", "SAN ANGELO", 0},   // cut at the "*"
        {"TX", "SAN ANTONIO", "TX", "SAN ANGELO", 1},
        {"MO", "SAINT LOUIS", "MO", "SAINT LOUIS", 0},
        {"MO", "\"SAINT LOUIS\"", "MO", "SAINT LOUIS", 1},   // typed quotes are part of it
        {"T", "", "TX", "DALLAS", -1},          // a one-character state matches nothing
    };
    for (auto& c : cases) {
        state_request s(c.state, c.city);
        std::string line = record_line("W 1AB ", "SMITH", "JOHN", c.record_city, c.record_state, "75201");
        EXPECT_EQ(match_state(s.request, line.c_str()), c.answer)
            << c.state << " " << c.city << " / " << c.record_state << " " << c.record_city;
    }
}

// The matcher of find_state: match_state's answers, and the end of the run
// where a line of the state sorts past the city by its first six characters.
TEST_F(CityStateTest, RunEndsWhereTheCitySortsPastTheRequest)
{
    struct {
        const char* state;
        const char* city;
        const char* record_state;
        const char* record_city;
        int answer;
    } cases[] = {
        {"TX", "DALLAS", "TX", "DALLAS", 0},
        {"TX", "DALLAS", "TX", "AUSTIN", 1},
        {"TX", "DALLAS", "TX", "WACO", -1},            // a later city ends the run
        {"TX", "DALLAS", "TX", "DALLAS CENTER", 1},    // the same six characters read on
        {"TX", "DALLAS", "TX", "DALLAT", -1},
        {"TX", "DALLAS", "OK", "WACO", 1},             // before the state
        {"TX", "DALLAS", "UT", "AUSTIN", -1},
        {"TX", "SAN", "TX", "SAN", 0},                 // a short city sorts before longer ones
        {"TX", "SAN", "TX", "SAN ANTONIO", -1},
        {"TX", "SAN", "TX", "SA", 1},
        {"TX", "SAN ANTONIO", "TX", "SAN ANGELO", 1},  // placed by six characters only
        {"TX", "SAN ANTONIO", "TX", "SAN ANTONIOS", 1},
        {"TX", "SAN ANTONIO", "TX", "SAN AO", -1},
        {"TX", "SAN*", "TX", "SANGER", 0},             // a prefix by its own length
        {"TX", "SAN*", "TX", "SAO", -1},
        {"TX", "SAN*", "TX", "SA", 1},
        {"TX", "SAN ANTO*", "TX", "SAN ANGELO", 1},    // a longer prefix by six characters
        {"TX", "SAN ANTO*", "TX", "SAN AO", -1},
        {"TX", "*", "TX", "ZAPATA", 0},                // every city
        {"TX", "\xC9LAN", "TX", "ZAPATA", 1},          // bytes compare unsigned
        {"TX", "ZAPATA", "TX", "\xC9LAN", -1},
        {"T", "", "TX", "DALLAS", -1},
        {"T", "DALLAS", "T", "WACO", 1},               // keys of a one-letter state: unknown
    };
    for (auto& c : cases) {
        state_request s(c.state, c.city);
        s.request.match_record = match_state_run;
        std::string line = record_line("W 1AB ", "SMITH", "JOHN", c.record_city, c.record_state, "75201");
        EXPECT_EQ(match_state_run(s.request, line.c_str()), c.answer)
            << c.state << " " << c.city << " / " << c.record_state << " " << c.record_city;
    }
}

}  // namespace

namespace {

// The state file of a small disc, one block, searched through the core
// with a sink that captures what it is handed.
class StateSearch : public disc_test {
protected:
    void SetUp() override
    {
        disc_test::SetUp();
        place_database_on_c();
        std::string data = record_line("K1AA", "A", "A", "ALBANY", "NY", "12201") +
                           record_line("K1AB", "B", "B", "MONTREAL", "QC", "H2X 1Y4") +
                           record_line("K1AC", "C", "C", "TROIS-RIVIERES", "QC", "G9A 1A1");
        disc.files[disc_path('s', "dat")] = data;
        disc.files[disc_path('s', "idx")] = index_file(4096, {"NYALBANY", "ZZZZZZZZ"}, 8);
    }

    search_result search(const char* state, const char* city, std::vector<std::string>& calls)
    {
        std::vector<std::string> kept;
        record_sink sink;
        sink.deliver = [](record_sink& s, char* line, int) {
            static_cast<std::vector<std::string>*>(s.context)->push_back(line);
            return sink_answer::go_on;
        };
        sink.context = &kept;
        search_cursor cursor = shared_cursor();
        search_result result = search_state(state, city, cursor, sink, query);
        calls.clear();
        for (const std::string& line : kept)
            calls.push_back(line.substr(0, line.find(',')));
        return result;
    }

    state_query query;
};

TEST_F(StateSearch, CitiesBeyondAsciiAreLookedForFoldedAndAMissKeepsThemAsTyped)
{
    struct {
        const char* state;
        const char* city;
        search_result result;
        std::vector<std::string> calls;
        const char* typed_city;
    } cases[] = {
        {"qc", "*", search_result::done, {"K1AB", "K1AC"}, ""},
        {"QC", "Montr\xC3\xA9" "al", search_result::done, {"K1AB"}, "MONTR\xC3\xA9" "AL"},
        {"QC", "trois-rivi\xE8res", search_result::done, {"K1AC"}, "TROIS-RIVI\xE8RES"},
        {"QC", "Qu\xC3\xA9" "bec", search_result::no_record, {}, "QU\xC3\xA9" "BEC"},
        {"NY", "ALB*", search_result::done, {"K1AA"}, "ALB"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.city);
        std::vector<std::string> calls;
        EXPECT_EQ(search(c.state, c.city, calls), c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_STREQ(query.city_text, c.typed_city);
    }
}

}  // namespace
