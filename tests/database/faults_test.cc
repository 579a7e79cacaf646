// Fault reports: checked_read's chunks and its two failures, the I/O error
// message, and the two allocators.
#include "database/faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/files.h"
#include "database/test_disc.h"
#include "output/settings.h"

namespace {

class Fatal : public disc_test {
protected:
    // A handle on a file of size bytes counting 0, 1, 2, ... (mod 251).
    int counting_file(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 251);
        disc.files["C:\\f.idx"] = bytes;
        return platform.open_handle("C:\\f.idx");
    }
};

std::string io_message(const char* path, const char* label, int code)
{
    return std::string("IO ERROR - TERMINATING!\nOn file:<") + path + "> Operation:<" + label +
           ">\n error code " + std::to_string(code) + " (" + std::strerror(code) + ")\n";
}

TEST_F(Fatal, CheckedReadTakesChunksOf32767)
{
    struct {
        std::uint32_t count;
        std::vector<unsigned long> chunks;
    } cases[] = {
        {0, {}},
        {1, {1}},
        {32767, {32767}},
        {32768, {32767, 1}},
        {65536, {32767, 32767, 2}},
    };
    for (auto& c : cases) {
        disc.reads.clear();
        int handle = counting_file(c.count);
        std::vector<char> buffer(c.count + 1, 'x');
        checked_read(handle, buffer.data(), c.count, "C:\\f.idx", "Reading Index");
        EXPECT_EQ(disc.reads, c.chunks) << c.count;
        bool same = true;
        for (std::uint32_t i = 0; i < c.count; ++i)
            same = same && buffer[i] == static_cast<char>(i % 251);
        EXPECT_TRUE(same) << c.count;
        EXPECT_EQ(buffer[c.count], 'x') << "wrote past the count " << c.count;
    }
}

TEST_F(Fatal, ShortReadNamesTheChunkWantedAndTheBytesGot)
{
    int handle = counting_file(70000);
    disc.read_limit = 100;
    std::vector<char> buffer(70000);
    EXPECT_EXIT(checked_read(handle, buffer.data(), 70000, "C:\\callbk\\callbkn.idx", "Reading Index"),
                testing::ExitedWithCode(1),
                testing::Eq(std::string("IO ERROR - TERMINATING! Short read on file "
                                        "C:\\callbk\\callbkn.idx - Reading Index - wanted 32767 got 100\n")));

    // In the last chunk, "wanted" is that chunk's size, not the whole count.
    disc.read_limit = -1;
    handle = counting_file(32767 + 100);
    EXPECT_EXIT(checked_read(handle, buffer.data(), 40000, "p", "Reading Index"),
                testing::ExitedWithCode(1),
                testing::Eq(std::string("IO ERROR - TERMINATING! Short read on file p - "
                                        "Reading Index - wanted 7233 got 100\n")));
}

TEST_F(Fatal, ReadOfNothingOrAFailedReadIsAnIoError)
{
    int handle = counting_file(32767);
    std::vector<char> buffer(40000);
    disc.read_errno = EIO;
    EXPECT_EXIT(checked_read(handle, buffer.data(), 40000, "C:\\callbk\\callbkc.idx", "Reading Index"),
                testing::ExitedWithCode(1),
                testing::Eq(io_message("C:\\callbk\\callbkc.idx", "Reading Index", EIO)));

    platform.read_handle = [](int, void*, unsigned long) -> long {
        errno = EBADF;
        return -1;
    };
    EXPECT_EXIT(checked_read(handle, buffer.data(), 10, "x.idx", "Reading Index"),
                testing::ExitedWithCode(1), testing::Eq(io_message("x.idx", "Reading Index", EBADF)));
}

TEST_F(Fatal, IoErrorShowsTheLastErrorNumberAndItsText)
{
    EXPECT_EXIT(
        {
            errno = ENOENT;
            io_error("C:\\callbk\\callbkz.dat", "Opening Data file");
        },
        testing::ExitedWithCode(1),
        testing::Eq(io_message("C:\\callbk\\callbkz.dat", "Opening Data file", ENOENT)));
}

TEST_F(Fatal, AllocatorsGiveOneByteMore)
{
    char* block = alloc_memory(10, "Store Index for File");
    std::memset(block, 'k', 11);   // all eleven bytes are the caller's
    std::free(block);

    char* empty = save_string("", "Data Directory");
    EXPECT_EQ(empty[0], '\0');
    std::free(empty);

    const char* text = "callbk";
    char* copy = save_string(text, "Data Directory");
    EXPECT_STREQ(copy, text);
    EXPECT_NE(copy, text);
    std::free(copy);
}

TEST_F(Fatal, AllocationThatCannotBeMadeEndsTheRun)
{
    // SIZE_MAX + 1 bytes cannot even be asked for.
    EXPECT_EXIT(alloc_memory(SIZE_MAX, "Store Index for File"), testing::ExitedWithCode(1),
                testing::Eq(std::string("ERROR! Cannot allocate memory to Store Index for File - "
                                        "Terminating.\n")));
}

}  // namespace
