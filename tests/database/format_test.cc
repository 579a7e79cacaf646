// The on-disc form: the index header byte for byte, the files' names, and
// the stored callsign in index order.
#include "database/format.h"

#include <string>

#include <gtest/gtest.h>

#include "database/files.h"

TEST(IndexHeader, HoldsLabelAndNumbersEndedInsideTheirFields)
{
    // The numbers are stored as decimal text, and the bytes behind them are zero. The explicit
    // lengths given to std::string below keep those zeros in the comparison; without them each
    // expected text would end at its first zero.
    char header[header_size];
    make_index_header(header, state_type, 4096, 1234567);
    EXPECT_EQ(header_size, 48);
    EXPECT_EQ(std::string(header, 16), std::string("state and city\0\0", 16));
    EXPECT_EQ(std::string(header + 16, 8), std::string("4096\0\0\0\0", 8));
    EXPECT_EQ(std::string(header + 24, 8), std::string("1234567\0", 8));
    EXPECT_EQ(std::string(header + 32, 16), std::string("8\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    long value = 0;
    // A nonzero return means that the field was read. 1234567 takes seven of the eight bytes, so
    // the parser still finds an ending zero inside the field.
    EXPECT_NE(parse_header_number(header + 24, &value), 0);
    EXPECT_EQ(value, 1234567);
}

// The build id stands in the key length's field past its number's NUL, so
// that the number reads as before; indexes of one build share it.
TEST(IndexHeader, CarriesTheBuildIdBehindTheKeyLength)
{
    char header[header_size];
    make_index_header(header, name_type, 4096, 12, "k3x9a0qz");
    EXPECT_EQ(std::string(header + 32, 16), std::string("16\0\0\0\0\0\0k3x9a0qz", 16));
    long value = 0;
    EXPECT_NE(parse_header_number(header + keylen_offset, header + header_size, &value), 0);
    EXPECT_EQ(value, 16);
    EXPECT_TRUE(has_build_id(header));
    make_index_header(header, name_type, 4096, 12);
    EXPECT_FALSE(has_build_id(header));

    struct {
        const char* ids[database_types];   // nullptr: a header without one
        bool same;
    } cases[] = {
        {{"aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa"}, true},
        {{nullptr, nullptr, nullptr, nullptr}, true},
        {{"aaaaaaaa", "aaaaaaaa", "aaaaaaab", "aaaaaaaa"}, false},
        {{"baaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa"}, false},
        {{nullptr, "aaaaaaaa", nullptr, "aaaaaaaa"}, true},
        {{nullptr, "aaaaaaaa", nullptr, "zaaaaaaa"}, false},
    };
    for (auto& c : cases) {
        char headers[database_types][header_size];
        const char* pointers[database_types];
        for (int type = 0; type < database_types; ++type) {
            make_index_header(headers[type], type, 4096, 12, c.ids[type]);
            pointers[type] = headers[type];
        }
        EXPECT_EQ(same_build(pointers), c.same) << (c.ids[0] ? c.ids[0] : "-") << " "
                                                << (c.ids[2] ? c.ids[2] : "-");
    }
}

// The writer's header read back by the loader's reader: every type, the
// numbers at their limits and between, with and without a build id.
TEST(IndexHeader, ReadsBackWhatTheWriterWrote)
{
    const int counts[] = {1, 2, 9, 10, 4096, 65535, 1234567, max_header_number};
    for (int type = 0; type < database_types; ++type) {
        for (int bytes_per_key : counts) {
            for (int numkeys : counts) {
                for (const char* id : {static_cast<const char*>(nullptr), "k3x9a0qz"}) {
                    SCOPED_TRACE(std::to_string(type) + " " + std::to_string(bytes_per_key) + " " +
                                 std::to_string(numkeys));
                    char header[header_size];
                    make_index_header(header, type, bytes_per_key, numkeys, id);
                    long bytesperkey = -1;
                    long keys = -1;
                    long keylen = -1;
                    read_index_header(header, bytesperkey, keys, keylen);
                    EXPECT_EQ(bytesperkey, bytes_per_key);
                    EXPECT_EQ(keys, numkeys);
                    EXPECT_EQ(keylen, index_key_lengths[type]);
                    EXPECT_STREQ(header + dataname_offset, index_labels[type]);
                    EXPECT_EQ(has_build_id(header), id != nullptr);
                }
            }
        }
    }
    // A field where no number stands leaves the value as it was.
    char blank[header_size] = {};
    long bytesperkey = 7, keys = 8, keylen = 9;
    read_index_header(blank, bytesperkey, keys, keylen);
    EXPECT_EQ(bytesperkey, 7);
    EXPECT_EQ(keys, 8);
    EXPECT_EQ(keylen, 9);
}

TEST(DatabaseFiles, NamesAndKeysOfEachType)
{
    struct {
        int type;
        const char* index;
        const char* data;
        int key_length;
    } cases[] = {
        {callsign_type, "callbkc.idx", "callbkc.dat", 6},
        {name_type, "callbkn.idx", "callbkn.dat", 16},
        {state_type, "callbks.idx", "callbks.dat", 8},
        {zip_type, "callbkz.idx", "callbkz.dat", 5},
    };
    for (auto& c : cases) {
        EXPECT_EQ(database_file_name(default_package, type_letters[c.type], index_extension), c.index);
        EXPECT_EQ(database_file_name(default_package, type_letters[c.type], data_extension), c.data);
        EXPECT_EQ(index_key_lengths[c.type], c.key_length);
    }
}

TEST(StoredCallsign, IndexOrderIsSuffixDigitPrefix)
{
    struct {
        const char* stored;
        // A std::string built with a length can hold the zeros that stand for missing suffix
        // letters. The literals are split before the 1 because "\01" would be read as a single
        // octal escape. "W 1ABC" moves places 3 to 5 to the front, then the digit, then the
        // prefix.
        std::string ordered;
    } cases[] = {
        {"W 1ABC", "ABC1W "},
        {"KA1XY ", "XY 1KA"},
        {"W 1A", std::string("A\0\0" "1W ", 6)},   // ends at the text's end
        {"W 1A\nBC", std::string("A\0\0" "1W ", 6)},   // or at a line feed
    };
    for (auto& c : cases) {
        char ordered[stored_size];
        index_order(c.stored, ordered);
        EXPECT_EQ(std::string(ordered, stored_size), c.ordered) << c.stored;
    }
}
