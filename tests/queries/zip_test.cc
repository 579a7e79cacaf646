// Zip code search: five characters compared as typed, ending after the zip
// text's terminator when it is shorter; a Canadian postal code in its
// official form, compared as a prefix.
#include "queries/zip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/files.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "queries/record_lines.h"
#include "program_state.h"

namespace {

class ZipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
    }
};

TEST_F(ZipTest, CompareAndMatchTakeFiveCharactersOrTheWholeShorterText)
{
    struct {
        const char* zip;
        const char* other;   // index key, or zip field of a record
        int answer;
    } cases[] = {
        {"12345", "12345", 0},
        {"12345", "12345-6789", 0},     // a nine-digit zip code begins with it
        {"12345", "123456789", 0},
        {"12345", "12346", -1},         // past the run
        {"12345", "12344", 1},          // before it
        {"123", "123", 0},
        {"123", "12345", -1},           // a short text matches only itself
        {"123", "122", 1},
        {"123*", "123", 1},             // "*" is an ordinary character
        {"", "", 0},
    };
    for (auto& c : cases) {
        char zip_text[zip_size] = {};
        std::strncpy(zip_text, c.zip, zip_size - 1);
        search_request request;
        request.key = zip_text;
        request.key_length = 5;
        request.compare_key = compare_zip;
        request.match_record = match_zip;
        request.file_type = 'z';

        char copy[key_copy_size] = {};
        std::strncpy(copy, c.other, 5);
        EXPECT_EQ(compare_zip(request, copy), c.answer) << c.zip << " / " << c.other;
        std::string line = record_line("W 1AB ", "SMITH", "JOHN", "RENO", "NV", c.other);
        EXPECT_EQ(match_zip(request, line.c_str()), c.answer) << c.zip << " / " << c.other;
    }
}

TEST_F(ZipTest, PostalCodesAreWrittenOfficiallyAndMatchTheCodesThatBeginSo)
{
    struct {
        const char* typed;
        const char* zip_text;
    } cases[] = {
        {"K1A0B1", "K1A 0B1"}, {"k1a0b1", "K1A 0B1"}, {"K1A 0B1", "K1A 0B1"},
        {"k1a-0b1", "K1A 0B1"}, {"K1A", "K1A"},        {"k1a0", "K1A 0"},
        {"K1A 0B", "K1A 0B"},  {"K1A0B1X", "K1A 0B1"}, // the rest cut, as of a long zip code
        {"K1AX", "K1AX"},      {"K1", "K1"},           // no postal code: taken as typed
        {"K1A  0B1", "K1A  "}, {"12345", "12345"},     {"123456789", "12345"},
    };
    for (auto& c : cases) {
        zip_query query;
        set_zip_query(query, c.typed, std::strlen(c.typed));
        EXPECT_STREQ(query.zip_text, c.zip_text) << c.typed;
    }

    struct {
        const char* typed;
        const char* field;   // of a record; its first five are the index key
        int answer;
    } matches[] = {
        {"K1A", "K1A 0B1", 0},     {"K1A", "K1A 9Z9", 0},     {"K1A", "K1B 0A1", -1},
        {"K1A", "K0A 1A1", 1},     {"K1A0B1", "K1A 0B1", 0},  {"K1A0B1", "K1A 0B2", -1},
        {"K1A0B1", "K1A 0B0", 1},  {"k1a0", "K1A 0Z9", 0},    {"K1A0B1", "K1A0B1", -1},
        {"12345", "12345-6789", 0}, {"123", "12345", -1},
    };
    for (auto& c : matches) {
        zip_query query;
        set_zip_query(query, c.typed, std::strlen(c.typed));
        std::string line = record_line("VE3ABC", "SMITH", "JOHN", "OTTAWA", "ON", c.field);
        EXPECT_EQ(match_zip(query.request, line.c_str()), c.answer) << c.typed << " / " << c.field;
        // The index key holds five characters: a run of equal keys is
        // where a longer code's records may begin.
        char key[key_copy_size] = {};
        std::strncpy(key, c.field, 5);
        int key_answer = compare_zip(query.request, key);
        if (c.answer == 0)
            EXPECT_EQ(key_answer, 0) << c.typed << " / " << c.field;
        else
            EXPECT_TRUE(key_answer == 0 || key_answer == c.answer) << c.typed << " / " << c.field;
    }
}

}  // namespace
