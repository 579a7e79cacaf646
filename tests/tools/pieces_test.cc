// Pieces: a text cut into pieces of whole lines at every size, and the
// pieces' record sets copied in order into the set that one reading of the
// whole would have made.
#include "pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Pieces, CutsAtWholeLinesAndTakesTheRestOnlyWhenLast)
{
    const std::string text = "a\nbb\nccc\n\ndddd\nee";
    for (std::size_t size = 1; size <= text.size() + 1; ++size) {
        for (bool last : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (last ? " last" : ""));
            std::vector<std::string> pieces;
            std::size_t taken = cut_whole_lines(text, size, last, [&pieces](std::string_view lines) {
                pieces.emplace_back(lines);
            });
            std::string joined;
            for (const std::string& piece : pieces) {
                joined += piece;
                if (&piece != &pieces.back() || !last)
                    EXPECT_EQ(piece.back(), '\n');
                if (&piece != &pieces.back())
                    EXPECT_GE(piece.size(), size);
            }
            EXPECT_EQ(joined, text.substr(0, taken));
            if (last)
                EXPECT_EQ(taken, text.size());
            else if (taken > 0)
                EXPECT_EQ(text[taken - 1], '\n');
        }
    }
    std::vector<std::string> none;
    EXPECT_EQ(cut_whole_lines("", 4, true, [&none](std::string_view l) { none.emplace_back(l); }), 0u);
    EXPECT_TRUE(none.empty());
}

TEST(Pieces, CopiedInOrderAsOneReadingWouldHaveMadeThem)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i)
        lines.push_back(i % 50 == 0 ? "W" + std::to_string(i % 10) + "AB,K" + std::to_string(i % 10) + "CD"
                                    : "W" + std::to_string(i % 10) + "ABC,SMITH" + std::to_string(i) +
                                          ",,JOHN,,,,,,CITY,NY,10001,E,,");
    record_set whole;
    std::string reason;
    for (const std::string& line : lines)
        ASSERT_EQ(add_record_line(whole, line, reason), 0) << reason;
    for (std::size_t parts : {1u, 3u, 7u, 64u}) {
        std::vector<record_set> sets(parts);
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(add_record_line(sets[i * parts / lines.size()], lines[i], reason), 0);
        std::vector<const record_set*> pointers;
        for (const record_set& set : sets)
            pointers.push_back(&set);
        record_set joined;
        copy_in_order(joined, pointers);
        EXPECT_EQ(joined.text, whole.text);
        EXPECT_EQ(joined.redirects, whole.redirects);
        ASSERT_EQ(joined.records.size(), whole.records.size());
        for (std::size_t r = 0; r < whole.records.size(); ++r) {
            EXPECT_EQ(joined.records[r].offset, whole.records[r].offset);
            EXPECT_EQ(joined.records[r].length, whole.records[r].length);
        }
    }
}

}  // namespace
