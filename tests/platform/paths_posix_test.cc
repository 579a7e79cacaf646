// Platform layer, paths: the mapping of drives and slashes onto the host,
// names found in any case, the system's error of a failed open, and files
// written under the names that stand, against a temporary folder.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_fixture.h"

namespace {

TEST_F(Platform, HostPathMapsDrivesAndSlashes)
{
    set_env("KAV_DRIVE_D", "/discs/d");
    set_env("KAV_DRIVE_E", "");
    std::string long_directory(1000, 'x');
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"C:\\callbk\\callbkc.idx", "/callbk/callbkc.idx"},
        {"c:\\callbk\\callbkc.idx", "/callbk/callbkc.idx"},
        {"C:\\/srv/callbook\\callbkc.idx", "/srv/callbook/callbkc.idx"},
        {"D:\\LISTS\\OUT.TXT", "/discs/d/LISTS/OUT.TXT"},
        {"d:\\callbk\\callbkn.dat", "/discs/d/callbk/callbkn.dat"},
        {"D:rest", "/discs/d/rest"},
        {"E:\\callbk", "/mnt/e/callbk"},
        {"z:\\callbk", "/mnt/z/callbk"},
        {"\\callbk\\callbkc.idx", "/callbk/callbkc.idx"},
        {"/srv/callbook", "/srv/callbook"},
        {"out.txt", "out.txt"},
        {"sub\\out.txt", "sub/out.txt"},
        {"..\\up.txt", "../up.txt"},
        {"C:\\" + long_directory + "\\callbkc.idx", "/" + long_directory + "/callbkc.idx"},
        {"1:\\callbk\\callbkc.idx", ""},
        {"@:\\callbk", ""},
        {"\xC4:\\callbk", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(host_path(c.in.c_str()), c.out) << c.in;
}

TEST_F(Platform, DriveCRootComesFromItsVariable)
{
    set_env("KAV_DRIVE_C", "/data/root/");
    EXPECT_EQ(host_path("C:\\callbk\\callbkc.idx"), "/data/root/callbk/callbkc.idx");
    EXPECT_EQ(host_path("\\callbk\\callbkc.idx"), "/data/root/callbk/callbkc.idx");
    EXPECT_EQ(host_path("/callbk"), "/data/root/callbk");
    EXPECT_EQ(host_path("callbk"), "callbk");
}

TEST_F(Platform, FindsNamesInAnyCase)
{
    set_env("KAV_DRIVE_C", folder.path());
    write_file(folder.at("CALLBK/CALLBKC.IDX"), "index bytes");

    for (const char* path : {"C:\\callbk\\callbkc.idx", "C:\\CallBk\\CallbkC.Idx",
                             "\\CALLBK\\CALLBKC.IDX"}) {
        std::FILE* stream = platform.open_stream(path, "r");
        ASSERT_NE(stream, nullptr) << path;
        EXPECT_EQ(read_all(stream), "index bytes");
        EXPECT_EQ(platform.close_stream(stream), 0);

        int handle = platform.open_handle(path);
        ASSERT_GE(handle, 0) << path;
        char header[32] = {};
        EXPECT_EQ(platform.read_handle(handle, header, sizeof header), 11);
        EXPECT_STREQ(header, "index bytes");
        EXPECT_EQ(platform.close_handle(handle), 0);
    }
}

// A folder whose listing takes several reads, and a name with no folder
// (the current one): the name is found in another case all the same, the
// first in byte order where two differ only in case.
TEST_F(Platform, FindsNamesInAnyCaseInLongListingsAndTheCurrentFolder)
{
    set_env("KAV_DRIVE_C", folder.path());
    for (int i = 0; i < 300; ++i)
        write_file(folder.at("db/some-other-file-with-a-long-name-" + std::to_string(i)), "x");
    write_file(folder.at("db/KAV.INI"), "upper");
    write_file(folder.at("db/Kav.Ini"), "mixed");
    std::FILE* stream = platform.open_stream("C:\\db\\kav.ini", "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_all(stream), "upper");
    platform.close_stream(stream);

    std::string before = std::filesystem::current_path().string();
    std::filesystem::current_path(folder.at("db"));
    stream = platform.open_stream("kav.ini", "r");
    std::filesystem::current_path(before);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_all(stream), "upper");
    platform.close_stream(stream);
}

TEST_F(Platform, FailuresKeepTheSystemsError)
{
    set_env("KAV_DRIVE_C", folder.path());
    write_file(folder.at("CALLBK/CALLBKC.IDX"), "index bytes");
    struct {
        const char* path;
        int error;
    } cases[] = {
        {"C:\\callbk\\callbkn.idx", ENOENT},
        {"C:\\nowhere\\callbkc.idx", ENOENT},
        {"1:\\callbk\\callbkc.idx", ENOENT},
        {"C:\\callbk\\callbkc.idx\\more", ENOTDIR},
        {"C:\\callbk", EISDIR},
    };
    for (auto& c : cases) {
        errno = 0;
        EXPECT_EQ(platform.open_stream(c.path, "r"), nullptr) << c.path;
        EXPECT_EQ(last_error(), c.error) << c.path;
        errno = 0;
        EXPECT_EQ(platform.open_handle(c.path), -1) << c.path;
        EXPECT_EQ(last_error(), c.error) << c.path;
    }
    EXPECT_STREQ(error_text(ENOENT), std::strerror(ENOENT));
}

TEST_F(Platform, WritingUsesExistingNamesAndCreatesAsWritten)
{
    set_env("KAV_DRIVE_C", folder.path());
    write_file(folder.at("LISTS/OUT.TXT"), "first\n");

    std::FILE* append = platform.open_stream("C:\\lists\\out.txt", "a+");
    ASSERT_NE(append, nullptr);
    std::fputs("second\n", append);
    EXPECT_EQ(platform.close_stream(append), 0);
    EXPECT_EQ(read_file(folder.at("LISTS/OUT.TXT")), "first\nsecond\n");

    std::FILE* created = platform.open_stream("C:\\lists\\New.txt", "w");
    ASSERT_NE(created, nullptr);
    std::fputs("new\n", created);
    EXPECT_EQ(platform.close_stream(created), 0);
    EXPECT_EQ(read_file(folder.at("LISTS/New.txt")), "new\n");

    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder.path() + "/LISTS"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"New.txt", "OUT.TXT"}));
    EXPECT_FALSE(std::filesystem::exists(folder.at("lists")));

    errno = 0;
    EXPECT_EQ(platform.open_stream("C:\\nowhere\\out.txt", "a+"), nullptr);
    EXPECT_EQ(last_error(), ENOENT);
    errno = 0;
    EXPECT_EQ(platform.open_stream("C:\\lists", "w"), nullptr);
    EXPECT_EQ(last_error(), EISDIR);
}

}  // namespace
