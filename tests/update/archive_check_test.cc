// The check of a downloaded archive: it opens, every member inflates, the
// members the build reads are there once each, and none holds fewer lines
// than the archive's own count gives.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive_check.h"
#include "tools/scratch_folder.h"
#include "tools/zip_writer.h"

namespace {

using members = std::vector<std::pair<std::string, std::string>>;

const std::string hd = "HD|1|||W1AW|A\r\nHD|2|||K1ABC|A\r\n";
const std::string en = "EN|1|||W1AW|L\r\nEN|2|||K1ABC|L\r\n";
const std::string am = "AM|1|||W1AW|E\r\nAM|2|||K1ABC|G\r\n";

}  // namespace

TEST(ArchiveCheck, MembersTheirCountsAndDamage)
{
    scratch_folder folder;
    ASSERT_FALSE(folder.path.empty());
    struct {
        const char* what;
        const char* name;   // as published
        members content;
        const char* reason; // empty: sound
    } cases[] = {
        {"the three licence files", "l_amat.zip", {{"HD.dat", hd}, {"EN.dat", en}, {"AM.dat", am}}, ""},
        {"with readme files and a count that agrees", "l_am_mon.zip",
         {{"counts", "File Creation Date: Mon\r\n       2 /ftp/uls/HD.dat\r\n       2 /ftp/uls/EN.dat\r\n"},
          {"HD.dat", hd}, {"EN.dat", en}, {"AM.dat", am}, {"readme.txt", "notes"}},
         ""},
        {"a count below the lines: records broken over two lines", "l_amat.zip",
         {{"HD.dat", hd}, {"EN.dat", en}, {"AM.dat", am}, {"counts", "1 AM.dat\n"}}, ""},
        {"a member with fewer lines than its count", "l_amat.zip",
         {{"HD.dat", hd}, {"EN.dat", en}, {"AM.dat", am}, {"counts", "   5 /home/uls/EN.dat\n"}},
         "EN.dat holds 2 lines, fewer than the 5 its archive's count gives"},
        {"a member missing", "l_am_tue.zip", {{"HD.dat", hd}, {"EN.dat", en}}, "it holds no AM.dat"},
        {"a member twice", "l_amat.zip",
         {{"HD.dat", hd}, {"EN.dat", en}, {"AM.dat", am}, {"old/am.dat", am}}, "it holds AM.dat twice"},
        {"the Canadian list", "amateur_delim.zip", {{"amateur_delim.txt", "callsign;x\r\n"}}, ""},
        {"the Canadian archive without its list", "amateur_delim.zip", {{"readme_eng.txt", "x"}},
         "it holds no amateur_delim.txt"},
    };
    for (auto& c : cases) {
        std::string path = folder.path + "/" + c.name;
        ASSERT_EQ(write_zip(path, c.content), 0) << c.what;
        long long newest = -1;
        std::string reason;
        int r = check_archive(path, c.name, newest, reason);
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_EQ(r, *c.reason ? -1 : 0) << c.what;
    }

    // Not a zip at all, and a zip cut short.
    folder.write("junk.zip", "PK\x03\x04 no archive follows");
    long long newest = 0;
    std::string reason;
    EXPECT_EQ(check_archive(folder.path + "/junk.zip", "l_amat.zip", newest, reason), -1);
    EXPECT_FALSE(reason.empty());
    std::string big(200000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 97)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(write_zip(folder.path + "/whole.zip", {{"HD.dat", big}, {"EN.dat", en}, {"AM.dat", am}}), 0);
    std::ifstream in(folder.path + "/whole.zip", std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    folder.write("cut.zip", whole.substr(0, whole.size() / 2));
    reason.clear();
    EXPECT_EQ(check_archive(folder.path + "/cut.zip", "l_amat.zip", newest, reason), -1);
    EXPECT_FALSE(reason.empty());
}
