// Text folding: UTF-8 or Latin-1 letters as plain ASCII capitals for the
// licence files; record lines upper-cased, UTF-8 folded, other 8-bit bytes
// kept.
#include "plain_text.h"

#include <gtest/gtest.h>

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
