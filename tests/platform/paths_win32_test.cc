// Paths on Windows: program paths are host paths, a drive rooted by
// KAV_DRIVE_<L> moves to its folder, a path from the root is on drive C.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>> fake_env;

const char* fake_get_env(const char* name)
{
    for (auto& value : fake_env)
        if (value.first == name)
            return value.second.c_str();
    return nullptr;
}

class WindowsPaths : public testing::Test {
protected:
    void SetUp() override
    {
        platform = default_platform();
        platform.get_env = fake_get_env;
        fake_env.clear();
    }
    void TearDown() override { platform = default_platform(); }
};

TEST_F(WindowsPaths, ProgramPathsAreHostPaths)
{
    struct { const char* program; const char* host; } cases[] = {
        {"C:\\DATA\\CALLBKC.IDX", "C:\\DATA\\CALLBKC.IDX"},
        {"d:\\callbk\\callbkc.idx", "D:\\callbk\\callbkc.idx"},
        {"C:\\/srv/callbook\\callbkc.idx", "C:\\srv\\callbook\\callbkc.idx"},
        {"\\kav.ini", "C:\\kav.ini"},
        {"/kav.ini", "C:\\kav.ini"},
        {"kav.ini", "kav.ini"},
        {"sub/out.txt", "sub\\out.txt"},
        {"1:\\callbk\\callbkc.idx", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(host_path(c.program), c.host) << c.program;
}

TEST_F(WindowsPaths, DriveRootedAtAFolder)
{
    fake_env = {{"KAV_DRIVE_D", "E:\\discs\\d\\"}, {"KAV_DRIVE_C", "\\\\server\\share"},
                {"KAV_DRIVE_F", ""}};
    struct { const char* program; const char* host; } cases[] = {
        {"D:\\callbk\\callbkc.idx", "E:\\discs\\d\\callbk\\callbkc.idx"},
        {"d:callbk", "E:\\discs\\d\\callbk"},
        {"C:\\callbk\\callbkc.idx", "\\\\server\\share\\callbk\\callbkc.idx"},
        {"\\kav.ini", "\\\\server\\share\\kav.ini"},
        {"F:\\callbk", "F:\\callbk"},   // empty: the real drive
    };
    for (auto& c : cases)
        EXPECT_EQ(host_path(c.program), c.host) << c.program;
}

TEST_F(WindowsPaths, InstalledFolderIsTheFolderOfTheProgram)
{
    std::string folder = platform.installed_folder();
    ASSERT_GT(folder.size(), 3u);
    EXPECT_EQ(folder[1], ':');
    EXPECT_EQ(folder[2], '\\');
    EXPECT_NE(folder.back(), '\\');
}

}  // namespace
