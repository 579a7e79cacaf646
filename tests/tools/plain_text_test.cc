// Text folding: UTF-8 or Latin-1 letters as plain ASCII capitals for the
// licence files and the searches; record lines upper-cased, UTF-8 folded,
// other 8-bit bytes kept.
#include "plain_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text_fold_table.h"

TEST(PlainText, LettersOfEitherEncodingBecomeAsciiCapitals)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Mu\xc3\xb1oz", "MUNOZ"},                       // UTF-8
        {"Mu\xf1oz", "MUNOZ"},                           // the same in Latin-1
        {"\xc3\x89lise \xc3\x96zt\xc3\xbcrk", "ELISE OZTURK"},
        {"Stra\xc3\x9f" "e", "STRASSE"},
        {"\xc3\x86" "ble \xc5\x92uvre", "AEBLE OEUVRE"},
        {"\xc5\x81\xc3\xb3" "d\xc5\xba", "LODZ"},          // Latin Extended-A
        {"\xc8\x98tef\xc4\x83nescu", "STEFANESCU"},        // S with comma below
        {"Jose\xcc\x81", "JOSE"},                        // a combining accent is dropped
        {"caf\xe9 \xd7 2", "CAFE   2"},                  // Latin-1 sign: a blank
        {"\xe2\x82\xac" "5 \xe4\xb8\xad", " 5  "},         // no letter: a blank each
        {"tab\there", "TAB HERE"},
        {"\xc3", "A"},                                   // cut UTF-8 reads as Latin-1
    };
    for (auto& c : cases)
        EXPECT_EQ(plain_ascii(c.in), c.out) << c.in;
    EXPECT_EQ(plain_ascii("Mu\xc3\xb1oz", true), "Munoz");
}

// Letters beyond Latin Extended-A: Vietnamese (Latin Extended Additional
// and the horned letters of Latin Extended-B), the schwa of Azerbaijani,
// the digraphs and ligatures, the capital sharp s, fullwidth letters.
TEST(PlainText, EveryLatinLetterWithItsMarksIsFolded)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Nguy\xe1\xbb\x85n", "NGUYEN"},
        {"L\xc3\xaa \xc4\x90\xe1\xbb\xa9\x63", "LE DUC"},
        {"Tr\xe1\xba\xa7n Th\xe1\xbb\x8b Ph\xc6\xb0\xc6\xa1ng", "TRAN THI PHUONG"},
        {"M\xc9\x99mm\xc9\x99\x64ov", "MAMMADOV"},
        {"\xc7\x85" "ani\xc4\x87", "DZANIC"},            // D with small z with caron
        {"\xef\xac\x81ne", "FINE"},                      // ligature fi
        {"GRO\xe1\xba\x9e", "GROSS"},                    // capital sharp s
        {"\xef\xbc\xa1\xef\xbd\x82", "AB"},              // fullwidth
        {"\xc9\x90\xca\x87", "  "},                      // turned letters of phonetics: blanks
    };
    for (auto& c : cases)
        EXPECT_EQ(plain_ascii(c.in), c.out) << c.in;
    EXPECT_EQ(plain_ascii("Nguy\xe1\xbb\x85n", true), "Nguyen");
}

// A capital letter folds as its small letter does, and the other way round,
// even where only one of the two names its letters.
TEST(PlainText, CapitalAndSmallLettersFoldAlike)
{
    struct {
        char32_t capital, small;
        const char* letters;
    } cases[] = {
        {0x01F6, 0x0195, "HV"},   // hwair
        {0x024A, 0x024B, "Q"},    // q with hook tail
        {0x019F, 0x0275, "O"},    // o with middle tilde, barred o
        {0x00C5, 0x00E5, "A"},    // a with ring above, beside the angstrom sign
        {0x212B, 0x00E5, "A"},
    };
    for (auto& c : cases) {
        ASSERT_NE(latin_letters(c.capital), nullptr) << static_cast<unsigned>(c.capital);
        ASSERT_NE(latin_letters(c.small), nullptr) << static_cast<unsigned>(c.small);
        EXPECT_STREQ(latin_letters(c.capital), c.letters);
        std::string small = latin_letters(c.small);
        for (char& letter : small)
            letter = static_cast<char>(letter - 'a' + 'A');
        EXPECT_EQ(small, c.letters);
    }
    EXPECT_EQ(plain_ascii("\xc7\xb6\xc6\x95 \xc9\x8a\xc9\x8b"), "HVHV QQ");
}

TEST(PlainText, FoldTableIsInOrderOfCodePoint)
{
    for (std::size_t i = 1; i < std::size(latin_fold_rows); ++i)
        ASSERT_LT(latin_fold_rows[i - 1].code, latin_fold_rows[i].code) << i;
    EXPECT_STREQ(latin_letters(0x1EC5), "e");
    EXPECT_STREQ(latin_letters(0x0301), "");
    EXPECT_EQ(latin_letters(0x20AC), nullptr);
}

TEST(PlainText, RecordLinesAreUpperCasedAndKeepOtherBytes)
{
    struct {
        const char* in;
        bool keep_case;
        const char* out;
    } cases[] = {
        {"w1abc,smith,jr,john", false, "W1ABC,SMITH,JR,JOHN"},
        {"w1abc,smith,jr,john", true, "w1abc,smith,jr,john"},
        {"W1ABC,Mu\xc3\xb1oz,,Jos\xc3\xa9", false, "W1ABC,MUNOZ,,JOSE"},
        {"W1ABC,Mu\xc3\xb1oz,,Jos\xc3\xa9", true, "W1ABC,Munoz,,Jose"},
        // Not UTF-8: the bytes of an old disc's character set stay.
        {"W1ABC,M\x81ller,,j\x82r\x93me", false, "W1ABC,M\x81LLER,,J\x82R\x93ME"},
        {"W1ABC,A\tB", false, "W1ABC,A\tB"},             // refused later, as it stands
    };
    for (auto& c : cases)
        EXPECT_EQ(plain_record_line(c.in, c.keep_case), c.out) << c.in;
}

TEST(PlainText, KnowsValidUtf8)
{
    EXPECT_TRUE(valid_utf8("plain"));
    EXPECT_TRUE(valid_utf8("\xc3\xb1\xe2\x82\xac\xf0\x9f\x93\xbb"));
    EXPECT_FALSE(valid_utf8("\xc0\xaf"));        // overlong
    EXPECT_FALSE(valid_utf8("\xed\xa0\x80"));    // surrogate
    EXPECT_FALSE(valid_utf8("\xf1"));            // cut short
    EXPECT_FALSE(valid_utf8("\x81"));
}
