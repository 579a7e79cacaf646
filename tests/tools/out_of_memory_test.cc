// Memory that runs out in the middle of a build, on any thread: one clear
// message, status 1, and the database as it was. Every allocation of this
// test program goes through the operator new below, which, when a test arms
// it, fails the large block numbered, as a build short of memory finds when
// one of its tables or buffers grows: small blocks are still to be had.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "platform/platform.h"
#include "scratch_folder.h"
#include "uls_lines.h"

namespace {

// Large blocks left before the one that fails; below 0, none fails.
std::atomic<long> allocations_left{-1};
constexpr std::size_t large_block = 16 * 1024;

}  // namespace

void* operator new(std::size_t size)
{
    if (size >= large_block && allocations_left.load(std::memory_order_relaxed) >= 0 &&
        allocations_left.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept
{
    return operator new(size, nothrow);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct failed_build {
    int status;
    std::string err;
};

// Runs kavbuild with the large block numbered fail failing.
failed_build build_failing_at(long fail, const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"kavbuild"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    testing::internal::CaptureStderr();
    allocations_left.store(fail);
    int status = kavbuild_command(static_cast<int>(argv.size()), argv.data());
    allocations_left.store(-1);
    return {status, testing::internal::GetCapturedStderr()};
}

}  // namespace

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override { platform = default_platform(); }
};

TEST_F(OutOfMemory, EndsTheBuildWithAMessageAndLeavesTheDatabase)
{
    scratch_folder folder;
    std::string records, more;
    for (int i = 0; i < 1500; ++i) {
        std::string call = "K" + std::to_string(i % 10) + std::string(1, static_cast<char>('A' + i % 26)) +
                           std::string(1, static_cast<char>('A' + i / 26 % 26)) +
                           std::string(1, static_cast<char>('A' + i / 676 % 26));
        records += call + ",SMITH,,ANN,,,,,1 ELM ST,ALBANY,NY,12207,E\n";
        more += call + ",JONES,,BOB,,,,,2 OAK ST,DOVER,DE,19901,G\n";
    }
    folder.write("a.txt", records);
    folder.write("b.txt", more);
    std::filesystem::create_directories(folder.path + "/dump");
    std::string hd_lines, en_lines;
    for (int i = 0; i < 500; ++i) {
        std::string id = std::to_string(1000 + i), call = "W1" + std::string(1, static_cast<char>('A' + i % 26)) +
                                                          std::string(1, static_cast<char>('A' + i / 26 % 26));
        hd_lines += uls_line("HD", 59, {{2, id}, {5, call}, {6, "A"}, {7, "HA"}, {8, "01/01/2020"}});
        en_lines += uls_line("EN", 30, {{2, id}, {5, call}, {6, "L"}, {11, "Lee"}, {17, "Reno"}, {18, "NV"}});
    }
    folder.write("dump/HD.dat", hd_lines);
    folder.write("dump/EN.dat", en_lines);
    folder.write("dump/AM.dat", "");
    const std::string out = folder.path + "/out/callbk";
    ASSERT_EQ(build_failing_at(-1, {"-o", out, folder.path + "/a.txt"}).status, 0);
    folder.write("out/callbk/kav.ini", "M 6\n");

    const std::vector<std::vector<std::string>> builds = {
        {"-o", out, folder.path + "/b.txt"},
        {"-o", out, "--allow-shrink", "--uls", folder.path + "/dump"},
    };
    for (const auto& args : builds) {
        const std::string before = slurp(out + "/callbkc.dat");
        const std::vector<std::string> beside = names_in(folder.path + "/out");
        int failures = 0;
        long fail = 0;
        for (; fail < 1000; ++fail) {
            failed_build r = build_failing_at(fail, args);
            if (r.status == 0)
                break;
            ++failures;
            EXPECT_EQ(r.status, 1) << fail;
            EXPECT_EQ(r.err, "kavbuild: out of memory; the database was left as it was\n") << fail;
            EXPECT_TRUE(slurp(out + "/callbkc.dat") == before) << fail;
            EXPECT_EQ(slurp(out + "/kav.ini"), "M 6\n") << fail;
            EXPECT_EQ(names_in(folder.path + "/out"), beside) << fail;
            EXPECT_EQ(names_in(out), names_in(std::filesystem::canonical(out).string())) << fail;
        }
        EXPECT_GT(failures, 3) << args.back();
        EXPECT_LT(fail, 1000) << args.back();
    }
}
