// Rebuilding under a running kav: a new output folder becomes a link to a
// folder of its own; every rebuild writes a new folder, carries the other
// files over and re-points the link, keeping the folder it left until the
// next rebuild. A real folder is still written in place.
#include "builder.h"

#include <gtest/gtest.h>

#include "host_support.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

int build(const std::string& directory, const std::string& name)
{
    record_set set;
    std::string reason;
    EXPECT_EQ(add_record_line(set, "W1ABC," + name, reason), 0) << reason;
    build_options options;
    options.directory = directory;
    int r = write_database(set, options, reason);
    EXPECT_EQ(r, 0) << reason;
    return r;
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(Swap, EachRebuildRepointsTheLinkAndCarriesTheOtherFilesOver)
{
    SKIP_ON_WINDOWS("the database folder is a link, which Windows makes only for the privileged");
    scratch_folder folder;
    const std::string out = folder.path + "/callbk";
    ASSERT_EQ(build(out, "FIRST"), 0);
    EXPECT_TRUE(fs::is_symlink(out));
    EXPECT_EQ(fs::read_symlink(out), "callbk.kavbuild-1");
    EXPECT_EQ(slurp(out + "/callbkn.dat"), "W 1ABC,FIRST,,,,,,,,,,,,,\n");
    folder.write("callbk/kav.ini", "m 6\n");
    fs::create_directory(out + "/lists");
    folder.write("callbk/lists/ny.txt", "s ny *\n");

    ASSERT_EQ(build(out, "SECOND"), 0);
    EXPECT_EQ(fs::read_symlink(out), "callbk.kavbuild-2");
    EXPECT_EQ(slurp(out + "/callbkn.dat"), "W 1ABC,SECOND,,,,,,,,,,,,,\n");
    EXPECT_EQ(slurp(out + "/kav.ini"), "m 6\n");
    EXPECT_EQ(slurp(out + "/lists/ny.txt"), "s ny *\n");
    // The folder left is kept for a kav that resolved the link just before.
    EXPECT_EQ(slurp(folder.path + "/callbk.kavbuild-1/callbkn.dat"), "W 1ABC,FIRST,,,,,,,,,,,,,\n");

    ASSERT_EQ(build(out, "THIRD"), 0);
    EXPECT_EQ(entries(folder.path),
              (std::set<std::string>{"callbk", "callbk.kavbuild-2", "callbk.kavbuild-3"}));
    EXPECT_EQ(entries(out), (std::set<std::string>{"callbkc.dat", "callbkc.idx", "callbkn.dat",
                                                   "callbkn.idx", "callbks.dat", "callbks.idx",
                                                   "callbkz.dat", "callbkz.idx", "kav.ini", "lists"}));
}

TEST(Swap, ALinkToAnotherFolderIsRepointedAndThatFolderKept)
{
    SKIP_ON_WINDOWS("the database folder is a link, which Windows makes only for the privileged");
    scratch_folder folder;
    fs::create_directory(folder.path + "/mine");
    ASSERT_EQ(build(folder.path + "/mine", "MINE"), 0);
    folder.write("mine/kavhelp.txt", "help\n");
    fs::create_directory_symlink("mine", folder.path + "/callbk");
    ASSERT_EQ(build(folder.path + "/callbk/", "NEW"), 0);
    EXPECT_EQ(fs::read_symlink(folder.path + "/callbk"), "callbk.kavbuild-1");
    EXPECT_EQ(slurp(folder.path + "/callbk/kavhelp.txt"), "help\n");
    EXPECT_EQ(slurp(folder.path + "/mine/callbkn.dat"), "W 1ABC,MINE,,,,,,,,,,,,,\n");
    ASSERT_EQ(build(folder.path + "/callbk", "NEWER"), 0);
    ASSERT_EQ(build(folder.path + "/callbk", "NEWEST"), 0);
    EXPECT_TRUE(fs::is_directory(folder.path + "/mine"));   // not one of kavbuild's folders

    // A real folder is written in place, as before.
    EXPECT_FALSE(fs::is_symlink(folder.path + "/mine"));
    EXPECT_EQ(entries(folder.path),
              (std::set<std::string>{"callbk", "callbk.kavbuild-2", "callbk.kavbuild-3", "mine"}));
}
