// The shipped help file: every page fits the display's 22-line pause, so
// that each pause falls on a page break, and no line reaches 80 columns.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(ShippedHelpFile, PagesFitThePauseAndLinesFitTheScreen)
{
    std::ifstream in(std::string(KAV_SOURCE_DIR) + "/data/kavhelp.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::string line;
    int number = 0, page_lines = 0, pages = 1;
    while (std::getline(in, line)) {
        ++number;
        EXPECT_LT(line.size(), 80u) << "line " << number;
        EXPECT_EQ(line.find('\r'), std::string::npos) << "line " << number;
        if (!line.empty() && line[0] == '\f') {
            ++pages;
            page_lines = 0;
            continue;
        }
        ++page_lines;
        EXPECT_LE(page_lines, 21) << "page " << pages << " runs past the pause at line " << number;
    }
    EXPECT_GE(pages, 5);
}
