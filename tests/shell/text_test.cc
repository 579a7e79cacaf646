// The UTF-8 decoder that kavbuild and kavd share: each sequence's code
// point, and every malformed form refused where it begins.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text.h"

TEST(Utf8, DecodesEachFormAndRefusesMalformedOnes)
{
    struct {
        std::string text;
        std::int32_t code;   // of the sequence at 0; -1 refused
        std::size_t next;    // where the decoder stands after it
    } cases[] = {
        {"A", 'A', 1},
        {std::string(1, '\0'), 0, 1},
        {"\xc3\xb1", 0xF1, 2},
        {"\xdf\xbf", 0x7FF, 2},
        {"\xe0\xa0\x80", 0x800, 3},
        {"\xe2\x82\xac", 0x20AC, 3},
        {"\xef\xbf\xbd", 0xFFFD, 3},
        {"\xf0\x90\x80\x80", 0x10000, 4},
        {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
        {"\xc0\xaf", -1, 0},          // overlong, refused by its lead
        {"\xc1\xbf", -1, 0},
        {"\xe0\x9f\xbf", -1, 0},      // overlong three-byte form
        {"\xf0\x8f\xbf\xbf", -1, 0},  // overlong four-byte form
        {"\xed\xa0\x80", -1, 0},      // a surrogate
        {"\xed\xbf\xbf", -1, 0},
        {"\xf4\x90\x80\x80", -1, 0},  // past U+10FFFF
        {"\xf5\x80\x80\x80", -1, 0},
        {"\xff", -1, 0},
        {"\x81", -1, 0},              // a follow byte alone
        {"\xc3", -1, 0},              // cut short by the end
        {"\xe2\x82", -1, 0},
        {"\xc3(", -1, 0},             // a follow byte missing
        {"\xe2\x28\xa1", -1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::size_t at = 0;
        EXPECT_EQ(decode_utf8(c.text, at), c.code);
        EXPECT_EQ(at, c.next);
        EXPECT_EQ(valid_utf8(c.text), c.code >= 0);
    }
}

TEST(Utf8, WalksAWholeTextFromWhereItStands)
{
    std::string text = "N\xc3\xba\xc3\xb1" "ez \xe2\x82\xac";
    std::vector<std::int32_t> codes;
    for (std::size_t at = 0; at < text.size();)
        codes.push_back(decode_utf8(text, at));
    EXPECT_EQ(codes, (std::vector<std::int32_t>{'N', 0xFA, 0xF1, 'e', 'z', ' ', 0x20AC}));
    // A bad byte in the middle spoils the whole text.
    EXPECT_FALSE(valid_utf8("abc\x80" "def"));
    EXPECT_TRUE(valid_utf8(""));
}

TEST(TextClasses, CapitalsAndWhiteSpaceAreTheCLocales)
{
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        EXPECT_EQ(is_upper(c), code >= 'A' && code <= 'Z') << code;
        EXPECT_EQ(is_blank(c), code < 128 && std::isspace(code) != 0) << code;
    }
}

TEST(KeyStart, ComparesAtMostTheKeysLengthAsASign)
{
    struct {
        const char* wanted;
        const char* key;
        int length;
        int answer;
    } cases[] = {
        {"SMITH", "SMITHSON", 5, 0},   // a prefix of the key
        {"SMITHZ", "SMITHA", 6, 1},    // past it, by one character
        {"SMITHZ", "SMITHA", 5, 0},    // the last character not reached
        {"ABCDEFGH", "ABCDEFGA", 8, 0},  // beyond the key's six characters
        {"ABCDEA", "ABCDEZ", 6, -1},
        {"\xC9T", "ZZ", 2, 1},        // bytes compare unsigned
        {"A", "B", 0, 0},             // the empty prefix begins every key
        {"A", "B", -3, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(compare_key_start(c.wanted, c.key, c.length, 6), c.answer) << c.wanted;
}
