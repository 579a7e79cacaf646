// Zip code search: five characters compared as typed, ending after the zip
// text's terminator when it is shorter.
#include "queries/zip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/files.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "queries/record_lines.h"

namespace {

class ZipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database = {};
        output = {};
        platform = default_platform();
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

}  // namespace
