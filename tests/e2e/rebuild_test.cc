// Rebuilding under a running kav: while kavbuild rebuilds one database again
// and again, a reader starts kav over and over; every kav must answer from
// one whole database, the old or the new, never from a mix of their files.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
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
        // The two versions differ in size by more than half.
        options.args = {"-o", out, "--allow-shrink", records};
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

// A build into a real folder renames its files one by one: killed between
// any two renames it leaves a folder that kav refuses with a message, never
// one that it reads as a database of mixed files.
TEST(Rebuild, AFolderOfTwoBuildsIsRefused)
{
    temp_folder folder;
    const std::string a = folder.write("a.txt", version("ALPHA", "11111", 60));
    const std::string b = folder.write("b.txt", version("BRAVO", "22222", 90));
    auto build_into = [&](const std::string& name, const std::string& records) {
        std::filesystem::create_directories(folder.path() + "/" + name);
        run_options options;
        options.args = {"-o", folder.path() + "/" + name, records};
        return run_kavbuild(options).status;
    };
    ASSERT_EQ(build_into("old", a), 0);
    ASSERT_EQ(build_into("new", b), 0);
    run_options reader;
    reader.args = {"-"};
    reader.input = "m 6\nw1aw\nn alpha hiram\nn bravo hiram\nz 11111\nz 22222\n";
    auto answer = [&](const std::string& name) {
        run_options r = reader;
        r.env = {"KAV_DRIVE_C=" + folder.path(), "KAVDRV=C", "KAVPATH=" + name};
        return run_kav(r);
    };
    const run_result old_answer = answer("old"), new_answer = answer("new");
    ASSERT_EQ(old_answer.status, 0) << old_answer.err;
    ASSERT_NE(old_answer.out.find("ALPHA"), std::string::npos);
    ASSERT_NE(new_answer.out.find("BRAVO"), std::string::npos);

    const char* names[] = {"callbkc.dat", "callbkc.idx", "callbkn.dat", "callbkn.idx",
                           "callbks.dat", "callbks.idx", "callbkz.dat", "callbkz.idx"};
    std::vector<std::size_t> order = rename_order(8);
    for (std::size_t done = 0; done <= order.size(); ++done) {
        SCOPED_TRACE(done);
        std::string mix = "mix" + std::to_string(done);
        std::filesystem::copy(folder.path() + "/old", folder.path() + "/" + mix);
        for (std::size_t i = 0; i < done; ++i) {
            // Removed first: the Windows build's copy does not overwrite.
            std::string target = folder.path() + "/" + mix + "/" + names[order[i]];
            std::filesystem::remove(target);
            std::filesystem::copy_file(folder.path() + "/new/" + names[order[i]], target);
        }
        run_result r = answer(mix);
        const std::string located = "\nDatabase located in C:\\" + mix + "\n";
        if (done == 0 || done == order.size()) {
            const run_result& whole = done == 0 ? old_answer : new_answer;
            EXPECT_EQ(r.out.substr(located.size()), whole.out.substr(whole.out.find('\n', 1) + 1));
            EXPECT_EQ(r.status, 0);
            continue;
        }
        // The callsign index is renamed first; named beside it is the first
        // index still of the old build.
        std::string other = "callbkn.idx";
        for (const char* name : {"callbkn.idx", "callbks.idx", "callbkz.idx"}) {
            other = name;
            if (std::find(order.begin(), order.begin() + static_cast<long>(done),
                          std::find(std::begin(names), std::end(names), std::string(name)) - names) ==
                order.begin() + static_cast<long>(done))
                break;
        }
        EXPECT_EQ(r.out, located);
        EXPECT_EQ(r.err, "ERROR! Database files are not of one build: <C:\\" + mix +
                             "\\callbkc.idx> and <C:\\" + mix + "\\" + other +
                             "> were written by different builds - Terminating.\n"
                             " Rebuild the database, or wait for the build that is writing it to "
                             "finish.\n");
        EXPECT_EQ(r.status, 1);
    }
}

// A build that would leave the database less than half its size is refused
// and the database kept, unless --allow-shrink is given.
TEST(Rebuild, ABuildThatShrinksTheDatabaseByHalfNeedsAllowShrink)
{
    temp_folder folder;
    const std::string big = folder.write("big.txt", version("ALPHA", "11111", 200));
    const std::string small = folder.write("small.txt", version("BRAVO", "22222", 20));
    const std::string out = folder.path() + "/db";
    std::filesystem::create_directories(out);
    auto build = [&](std::vector<std::string> args) {
        run_options options;
        options.args = {"-o", out};
        options.args.insert(options.args.end(), args.begin(), args.end());
        return run_kavbuild(options);
    };
    ASSERT_EQ(build({big}).status, 0);
    const std::string before = folder.read("db/callbkc.dat");
    run_result refused = build({small});
    EXPECT_EQ(refused.status, 1);
    ASSERT_EQ(before.size(), 12260u);
    EXPECT_EQ(refused.err, "kavbuild: the new callbkc.dat would be 1280 bytes, less than half of "
                           "the 12260 bytes of the one in " + out +
                               " it replaces; nothing was written (give --allow-shrink to replace it "
                               "all the same)\n");
    EXPECT_EQ(folder.read("db/callbkc.dat"), before);
    run_result allowed = build({"--allow-shrink", small});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(folder.read("db/callbkc.dat").size(), 1280u);
}
