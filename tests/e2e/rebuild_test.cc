// Rebuilding under a running kav: while kavbuild rebuilds one database again
// and again, a reader starts kav over and over; every kav must answer from
// one whole database, the old or the new, never from a mix of their files.
#include <atomic>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "builder.h"
#include "host_support.h"
#include "platform/platform.h"

#include "e2e/harness.h"

namespace {

// One version of the database: W1AW under a name of its own, and fillers
// enough that the two versions' files differ in size and offsets.
std::string version(const std::string& name, const std::string& zip, int fillers)
{
    std::string records = "W1AW," + name + ",,HIRAM,P,,,,225 MAIN ST,NEWINGTON,CT," + zip + ",E\n";
    for (int i = 0; i < fillers; ++i) {
        std::string suffix = {static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26 % 26),
                              static_cast<char>('A' + i / 676 % 26)};
        records += "K" + std::to_string(i % 10) + suffix + "," + name + "FILLER" + suffix + ",,ANN,,,,,1 ELM ST," +
                   "TOWN" + suffix + ",NY," + zip.substr(0, 2) + std::to_string(100 + i % 900) + ",T\n";
    }
    return records;
}

}  // namespace

TEST(Rebuild, AKavStartedDuringARebuildReadsOneWholeDatabase)
{
    SKIP_ON_WINDOWS("the database folder is a link, which Windows makes only for the privileged");
    temp_folder folder;
    const std::string a = folder.write("a.txt", version("ALPHA", "11111", 400));
    const std::string b = folder.write("b.txt", version("BRAVO", "22222", 900));
    const std::string out = folder.path() + "/callbk";
    auto rebuild = [&](const std::string& records) {
        run_options options;
        options.args = {"-o", out, records};
        return run_kavbuild(options);
    };
    run_options reader;
    reader.env = {"KAV_DRIVE_C=" + folder.path(), "KAVDRV=C"};
    reader.args = {"-"};
    // Each question reads another of the four files.
    reader.input = "m 6\nw1aw\nn alpha hiram\nn bravo hiram\ns ct newington\nz 11111\nz 22222\n";

    ASSERT_EQ(rebuild(a).status, 0);
    const run_result old_answer = run_kav(reader);
    ASSERT_EQ(old_answer.status, 0) << old_answer.err;
    ASSERT_NE(old_answer.out.find("ALPHA"), std::string::npos);
    ASSERT_EQ(rebuild(b).status, 0);
    const run_result new_answer = run_kav(reader);
    ASSERT_EQ(new_answer.status, 0) << new_answer.err;
    ASSERT_NE(new_answer.out.find("BRAVO"), std::string::npos);
    ASSERT_NE(old_answer.out, new_answer.out);

    // The reader runs until the rebuilds are done, at most 400 times and
    // 20 seconds. (Rebuilt in place, file by file, a fifth of its answers
    // come out mixed or fail.)
    std::atomic<bool> building{true};
    std::vector<run_result> mixed;
    int runs = 0;
    std::thread reading([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runs < 400 && std::chrono::steady_clock::now() < deadline && (building.load() || runs < 5)) {
            run_result r = run_kav(reader);
            ++runs;
            if (r.status != 0 || !r.err.empty() || (r.out != old_answer.out && r.out != new_answer.out))
                mixed.push_back(r);
        }
    });
    int failed_builds = 0;
    for (int i = 0; i < 30; ++i)
        failed_builds += rebuild(i % 2 ? b : a).status != 0;
    building.store(false);
    reading.join();

    EXPECT_EQ(failed_builds, 0);
    EXPECT_GE(runs, 5);
    EXPECT_TRUE(mixed.empty()) << mixed.size() << " of " << runs << " answers were neither, the first:\n"
                               << mixed.front().out << mixed.front().err;
    // The last build stands, with one folder before it kept.
    EXPECT_EQ(run_kav(reader).out, new_answer.out);
    EXPECT_EQ(std::filesystem::read_symlink(out), "callbk.kavbuild-32");
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/callbk.kavbuild-31"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/callbk.kavbuild-30"));
}

// Two builds of one folder at once (a cron job and a hand run) take turns
// on its lock: the second waits, or with --no-wait ends at once; neither
// removes what the other uses, so the folder always names a whole database
// with the user's own files in it.
TEST(Rebuild, TwoBuildsOfOneFolderTakeTurns)
{
    SKIP_ON_WINDOWS("the database folder is a link, which Windows makes only for the privileged");
    temp_folder folder;
    const std::string a = folder.write("a.txt", version("ALPHA", "11111", 50));
    const std::string b = folder.write("b.txt", version("BRAVO", "22222", 80));
    const std::string out = folder.path() + "/callbk";
    auto build = [&](const std::string& records, std::vector<std::string> extra = {}) {
        run_options options;
        options.args = {"-o", out, records};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        return run_kavbuild(options);
    };
    ASSERT_EQ(build(a).status, 0);
    folder.write("callbk/kav.ini", "M 6\n");

    lock_handle held = no_lock;
    ASSERT_EQ(lock_file(output_lock_path(out).c_str(), false, held), 0);
    run_result refused = build(b, {"--no-wait"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kavbuild: " + out + " is being built by another kavbuild; not waiting (--no-wait)\n");
    EXPECT_EQ(std::filesystem::read_symlink(out), "callbk.kavbuild-1");

    std::atomic<bool> done{false};
    run_result waited;
    std::thread waiting([&] {
        waited = build(b);
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    unlock_file(held);
    waiting.join();
    EXPECT_EQ(waited.status, 0);
    EXPECT_EQ(waited.err, "kavbuild: waiting for another kavbuild to finish its build of " + out + "\n");
    EXPECT_EQ(std::filesystem::read_symlink(out), "callbk.kavbuild-2");

    // Pairs started together: every one ends 0 and the folder stays whole.
    for (int pair = 0; pair < 4; ++pair) {
        run_result first, second;
        std::thread other([&] { first = build(a); });
        second = build(b);
        other.join();
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 0) << second.err;
    }
    EXPECT_TRUE(std::filesystem::exists(out + "/callbkc.dat"));
    EXPECT_EQ(folder.read("callbk/kav.ini"), "M 6\n");
    run_options reader;
    reader.env = {"KAV_DRIVE_C=" + folder.path(), "KAVDRV=C"};
    reader.args = {"w1aw"};
    EXPECT_EQ(run_kav(reader).status, 0);
}
