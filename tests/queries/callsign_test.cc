// Callsign keys, and the comparer and matcher that order a key against the
// stored form of index keys and data lines.
#include "queries/callsign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "database/files.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "program_state.h"

namespace {

class CallsignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
    }

    // A request as find_call fills it, for an upper-cased text.
    search_request request_for(const char* text)
    {
        working_copy = text;
        request = {};
        request.key = key_area;
        request.secondary_text = working_copy.c_str();
        request.compare_key = compare_call;
        request.match_record = match_call;
        request.file_type = 'c';
        request.verbose = database.verbose;   // kav's cursor is on the global database
        set_call(request, key_area);
        return request;
    }

    std::string working_copy;
    char key_area[call_key_size] = {};
    search_request request;
};

TEST_F(CallsignTest, SetCallBuildsTheKeyInIndexOrder)
{
    struct {
        const char* typed;
        const char* key;
        int key_length;
    } cases[] = {
        {"BC", "BC    ", 3},            // suffix alone
        {"BCDE", "BCD   ", 3},          // four letters: the first three
        {"1BC", "BC 1  ", 4},           // digit first: no prefix
        {"12", "2  1  ", 4},            // the first digit is the area
        {"A1BC", "BC 1A ", 6},          // whole callsign
        {"KA1ABC", "ABC1KA", 6},
        {"AB1CDEF", "CDE1AB", 6},       // suffix cut to three
        {"ABC1DE", "DE 1ABC", 6},       // long prefix: only DE 1AB takes part
        {"ABCDEFGH1", "   1ABCDEFGH", 6},  // digit ninth: no suffix, long prefix
        {"ABCDEFGHI1", "ABC   ", 3},    // the digit lies past the nine read
        {"ABCDEFGH12AB", "   1ABCDEFGH", 6},
        {"", "      ", 3},
    };
    for (auto& c : cases) {
        search_request r = request_for(c.typed);
        EXPECT_STREQ(key_area, c.key) << c.typed;
        EXPECT_EQ(r.key_length, c.key_length) << c.typed;
    }
}

TEST_F(CallsignTest, SetCallWritesItsDiagnosticsOnlyWhenVerbose)
{
    struct {
        const char* typed;
        const char* diagnostics;
    } cases[] = {
        {"BC", "No area in [BC]\nset_call [BC] -> [BC    ]\n"},
        {"1BC", "No prefix in [1BC]\nset_call [1BC] -> [BC 1  ]\n"},
        {"A1BC", "All in [A1BC] - num:[1BC]\nset_call [A1BC] -> [BC 1A ]\n"},
        {"ABCDEFGHIJK", "No area in [ABCDEFGHI]\nset_call [ABCDEFGHIJK] -> [ABC   ]\n"},
    };
    for (auto& c : cases) {
        database.verbose = 1;
        testing::internal::CaptureStderr();
        request_for(c.typed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostics) << c.typed;

        database.verbose = 0;
        testing::internal::CaptureStderr();
        request_for(c.typed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.typed;
    }
}

TEST_F(CallsignTest, CompareAndMatchOrderTheKeyAgainstStoredForms)
{
    struct {
        const char* typed;
        const char* stored;   // index key, or the start of a data line
        int answer;
    } cases[] = {
        {"A1BC", "A 1BC ", 0},
        {"A1BC", "A 1BD ", -1},     // the suffix decides first
        {"A1BC", "A 1BB ", 1},
        {"A1BC", "A 2BC ", -1},     // then the digit
        {"A1BC", "A 0BC ", 1},
        {"A1BC", "K 1BC ", -1},     // then the prefix
        {"A1BC", "AA1BC ", -1},     // A and blank sorts before AA
        {"KA1BC", "K 1BC ", 1},
        {"BC", "KA9BC ", 0},        // suffix alone: any digit, any prefix
        {"BC", "W 1BCD", -1},       // the blank pad makes the suffix exact
        {"BC", "W 1BB ", 1},
        {"1BC", "KA1BC ", 0},       // digit and suffix: any prefix
        {"1BC", "W 2BC ", -1},
        {"1BC", "W 0BC ", 1},
        {"ABC1DE", "AB1DE ", 0},    // only two prefix characters take part
        {"A1BC", "A 1\xC9  ", -1},  // bytes compare unsigned
    };
    for (auto& c : cases) {
        search_request r = request_for(c.typed);
        EXPECT_EQ(compare_call(r, c.stored), c.answer) << c.typed << " / " << c.stored;
        std::string line = std::string(c.stored) + ",SMITH,,JOHN,Q,45123,93045,,1 MAIN ST,RENO,NV,89501,E,,\n";
        EXPECT_EQ(match_call(r, line.c_str()), c.answer) << c.typed << " / " << line;
    }
}

TEST_F(CallsignTest, MatchReadsNothingBehindAShortLine)
{
    struct {
        const char* typed;
        const char* line;
        int answer;
    } cases[] = {
        {"A1BC", "", 1},
        {"A1BC", "\n", 1},
        {"BC", "A 1B\n", 1},        // missing characters read as NUL, before any letter
        {"1BC", "A 1BC", 1},        // the sixth character is missing: a blank was wanted
        {"A1BC", "A 1BC", 1},
        {"BC", "A 1C", -1},
    };
    for (auto& c : cases) {
        search_request r = request_for(c.typed);
        // A buffer of exactly the line's size, so that a read past its end
        // is caught by the address sanitizer.
        std::size_t size = std::strlen(c.line) + 1;
        auto line = std::make_unique<char[]>(size);
        std::memcpy(line.get(), c.line, size);
        EXPECT_EQ(match_call(r, line.get()), c.answer) << c.typed << " / [" << c.line << "]";
    }
}

}  // namespace
