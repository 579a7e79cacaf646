// Platform layer, memory: views of files mapped whole or refused, a file cut
// short under its view, and the lasting blocks the address sanitizer checks.
#include "platform/platform.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/platform_fixture.h"

namespace {

// A view of a file holds its bytes; a file shorter than the view asked
// for, a folder, or a table whose reads are not the host's give none, and
// leave the last error as it was; can_map_view tells the same in advance.
TEST_F(Platform, ViewsHoldTheFilesBytesOrAreRefused)
{
    set_env("KAV_DRIVE_C", folder.path());
    write_file(folder.at("callbk/callbkc.idx"), "0123456789");
    int handle = platform.open_handle("C:\\callbk\\callbkc.idx");
    ASSERT_GE(handle, 0);
    const char* view = map_view(handle, 10);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 10), "0123456789");
    EXPECT_EQ(view_lost(view), 0);
    const char* part = map_view(handle, 4);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::string(part, 4), "0123");
    unmap_view(part);
    unmap_view(view);

    EXPECT_TRUE(can_map_view(handle, 10));
    errno = EXDEV;
    EXPECT_FALSE(can_map_view(handle, 11));
    EXPECT_EQ(map_view(handle, 11), nullptr);
    EXPECT_EQ(map_view(handle, 0), nullptr);
    EXPECT_EQ(map_view(-1, 4), nullptr);
    platform.read_handle = [](int, void*, unsigned long) -> long { return 0; };
    EXPECT_EQ(map_view(handle, 4), nullptr);
    EXPECT_FALSE(can_map_view(handle, 4));
    EXPECT_EQ(errno, EXDEV);
    platform = default_platform();
    EXPECT_EQ(platform.close_handle(handle), 0);

    int folder_handle = platform.open_handle("C:\\callbk");
    if (folder_handle >= 0) {
        EXPECT_EQ(map_view(folder_handle, 1), nullptr);
        platform.close_handle(folder_handle);
    }
}

// A file cut short under its view: touching the lost bytes raises no
// signal that ends the process; they read as zeros and view_lost tells,
// with an input/output error as the last error.
TEST_F(Platform, ViewOfAFileCutShortReadsZerosAndTellsSo)
{
    set_env("KAV_DRIVE_C", folder.path());
    std::string bytes(3 * 4096 + 100, 'K');
    write_file(folder.at("callbk/callbkc.idx"), bytes);
    int handle = platform.open_handle("C:\\callbk\\callbkc.idx");
    ASSERT_GE(handle, 0);
    const char* view = map_view(handle, bytes.size());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 'K');
    EXPECT_EQ(view[bytes.size() - 1], 'K');

    ASSERT_EQ(truncate(folder.at("callbk/callbkc.idx").c_str(), 10), 0);
    errno = 0;
    EXPECT_EQ(view_lost(view), 0);
    volatile const char* touch = view;
    EXPECT_EQ(touch[2 * 4096], 0);
    EXPECT_EQ(view_lost(view), 1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(touch[0], 0);   // the whole view now reads as zeros
    unmap_view(view);
    EXPECT_EQ(platform.close_handle(handle), 0);
}

TEST(LastingMemory, BlocksAreCheckedByTheAddressSanitizer)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // A key table of a large database: the byte behind it must be poisoned,
    // so that a read past the table is reported.
    std::size_t size = std::size_t{1} << 20;
    char* block = static_cast<char*>(allocate_lasting(size));
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(__asan_address_is_poisoned(block + size - 1));
    EXPECT_TRUE(__asan_address_is_poisoned(block + size));
    release_lasting(block);
    return;
#endif
#endif
    GTEST_SKIP() << "built without the address sanitizer";
}

}  // namespace
