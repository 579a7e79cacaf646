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
#include <vector>

#include "platform/platform.h"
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

// What a build killed before its end left behind is removed by the next:
// its temporary files in a real folder, its link beside a folder's link.
// A running build's files, the user's files and folders stay.
TEST(Swap, TemporaryFilesOfABuildThatIsGoneAreRemoved)
{
    scratch_folder folder;
    const std::string real = folder.path + "/real";
    fs::create_directories(real + "/x.kavbuild-tmp-2147483646");
    const std::string gone = ".kavbuild-tmp-2147483646";
    const std::string running = ".kavbuild-tmp-" + std::to_string(process_number());
    for (const std::string& name : {"callbkc.dat" + gone, "callbkn.idx" + gone, "callbk" + gone,
                                    "callbkx.idx" + running, std::string("kav.ini"),
                                    std::string("notes.kavbuild-tmp-x")})
        std::ofstream(real + "/" + name) << "x";
    ASSERT_EQ(build(real, "FIRST"), 0);
    EXPECT_EQ(entries(real), (std::set<std::string>{"callbkc.dat", "callbkc.idx", "callbkn.dat",
                                                    "callbkn.idx", "callbks.dat", "callbks.idx",
                                                    "callbkz.dat", "callbkz.idx", "callbkx.idx" + running,
                                                    "kav.ini", "notes.kavbuild-tmp-x",
                                                    "x.kavbuild-tmp-2147483646"}));
    EXPECT_EQ(temporary_maker("callbkc.dat.kavbuild-tmp-123"), 123);
    EXPECT_EQ(temporary_maker(".callbk.kavbuild-link-45"), 45);
    EXPECT_EQ(temporary_maker("callbkc.dat"), 0);
    EXPECT_EQ(temporary_maker("callbkc.dat.kavbuild-tmp-12x"), 0);
    EXPECT_TRUE(process_running(process_number()));
    EXPECT_FALSE(process_running(2147483646));

    SKIP_ON_WINDOWS("the database folder is a link, which Windows makes only for the privileged");
    const std::string out = folder.path + "/callbk";
    ASSERT_EQ(build(out, "FIRST"), 0);
    std::ofstream(folder.path + "/.callbk.kavbuild-link-2147483646") << "x";
    std::ofstream(folder.path + "/.other.kavbuild-link-2147483646") << "x";
    ASSERT_EQ(build(out, "SECOND"), 0);
    EXPECT_FALSE(fs::exists(folder.path + "/.callbk.kavbuild-link-2147483646"));
    EXPECT_TRUE(fs::exists(folder.path + "/.other.kavbuild-link-2147483646"));
}

// Killed between any two renames, a build leaves indexes of two builds side
// by side, never data files of one build among indexes all of another.
TEST(Swap, EveryStepOfTheRenamesLeavesIndexesOfTwoBuildsOrOne)
{
    for (std::size_t files : {std::size_t{8}, std::size_t{9}}) {
        std::vector<std::size_t> order = rename_order(files);
        ASSERT_EQ(order.size(), files);
        EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), files);
        for (std::size_t done = 1; done < files; ++done) {
            int new_indexes = 0;
            for (std::size_t i = 0; i < done; ++i)
                new_indexes += order[i] % 2 == 1 && order[i] < 8;
            EXPECT_GT(new_indexes, 0) << done;
            EXPECT_LT(new_indexes, 4) << done;
        }
    }
}

// A build that would replace a database with one less than half its size
// (a daily given in place of the weekly dump) is refused, the database left
// as it was, unless it is allowed.
TEST(Swap, ABuildThatWouldShrinkTheDatabaseByHalfIsRefused)
{
    scratch_folder folder;
    const std::string out = folder.path + "/real";
    fs::create_directories(out);
    record_set big, small, half;
    std::string reason;
    for (int i = 0; i < 100; ++i) {
        std::string call = "W1" + std::string(1, static_cast<char>('A' + i % 26)) +
                           std::string(1, static_cast<char>('A' + i / 26));
        ASSERT_EQ(add_record_line(big, call + ",SMITH,,JOHN,,,,,1 MAIN ST,RENO,NV,89501,E", reason), 0);
        if (i < 49)
            ASSERT_EQ(add_record_line(small, call + ",SMITH,,JOHN,,,,,1 MAIN ST,RENO,NV,89501,E", reason), 0);
        if (i < 50)
            ASSERT_EQ(add_record_line(half, call + ",SMITH,,JOHN,,,,,1 MAIN ST,RENO,NV,89501,E", reason), 0);
    }
    build_options options;
    options.directory = out;
    ASSERT_EQ(write_database(big, options, reason), 0) << reason;
    const std::string before = slurp(out + "/callbkc.dat");
    EXPECT_EQ(write_database(small, options, reason), -1);
    EXPECT_EQ(reason, "the new callbkc.dat would be 2499 bytes, less than half of the 5100 bytes of "
                      "the one in " + out + " it replaces; nothing was written (give --allow-shrink "
                      "to replace it all the same)");
    EXPECT_EQ(slurp(out + "/callbkc.dat"), before);
    // Half is no shrink past the limit.
    ASSERT_EQ(write_database(half, options, reason), 0) << reason;
    ASSERT_EQ(write_database(big, options, reason), 0) << reason;
    options.allow_shrink = true;
    ASSERT_EQ(write_database(small, options, reason), 0) << reason;
    EXPECT_EQ(slurp(out + "/callbkc.dat").size(), 2499u);
}
