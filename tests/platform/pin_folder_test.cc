// A pinned folder: files read inside a folder reached through a link come
// from the folder the link led to when it was pinned, though the link is
// re-pointed afterwards; files written there, and other folders, are not
// affected.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_stream(std::FILE* stream)
{
    std::string text;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        text.append(buffer, n);
    return text;
}

std::string read_program_file(const std::string& path)
{
    std::FILE* stream = platform.open_stream(path.c_str(), "r");
    if (!stream)
        return "(cannot open)";
    std::string text = read_stream(stream);
    platform.close_stream(stream);
    return text;
}

std::string read_by_handle(const std::string& path)
{
    int handle = platform.open_handle(path.c_str());
    if (handle < 0)
        return "(cannot open)";
    char buffer[64];
    long n = platform.read_handle(handle, buffer, sizeof buffer);
    platform.close_handle(handle);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class PinFolder : public testing::Test {
protected:
    void SetUp() override
    {
        platform = default_platform();
        std::string pattern = (fs::temp_directory_path() / "kav-pin-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        write_text(root / "old/callbkc.idx", "old index");
        write_text(root / "new/CALLBKC.IDX", "new index");
        fs::create_directory_symlink("old", root / "callbk");
        // C:\ is the host root, so the program path of the link is its own.
        program_folder = "C:\\" + (root / "callbk").string();
    }
    void TearDown() override
    {
        platform.pin_folder(nullptr);
        std::error_code ignored;
        fs::remove_all(root, ignored);
        platform = default_platform();
    }
    void repoint(const char* target)
    {
        fs::create_directory_symlink(target, root / "pointer");
        fs::rename(root / "pointer", root / "callbk");
    }

    fs::path root;
    std::string program_folder;
};

}  // namespace

TEST_F(PinFolder, ReadsComeFromTheFolderFoundWhenPinned)
{
    const std::string index = program_folder + "\\callbkc.idx";
    platform.pin_folder(program_folder.c_str());
    repoint("new");
    EXPECT_EQ(read_program_file(index), "old index");
    EXPECT_EQ(read_by_handle(index), "old index");

    // Pinned again, the folder the link leads to now is read, names found
    // in any case as ever.
    platform.pin_folder(program_folder.c_str());
    EXPECT_EQ(read_program_file(index), "new index");

    // Unpinned, every open follows the link as it stands.
    platform.pin_folder(program_folder.c_str());
    repoint("old");
    platform.pin_folder(nullptr);
    EXPECT_EQ(read_by_handle(index), "old index");
}

TEST_F(PinFolder, WritesAndOtherFoldersAreNotMoved)
{
    platform.pin_folder(program_folder.c_str());
    repoint("new");
    // An output file appended inside the folder goes where its name leads now.
    std::FILE* out = platform.open_stream((program_folder + "\\out.txt").c_str(), "a+");
    ASSERT_NE(out, nullptr);
    std::fputs("found\n", out);
    platform.close_stream(out);
    EXPECT_TRUE(fs::exists(root / "new/out.txt"));
    EXPECT_FALSE(fs::exists(root / "old/out.txt"));

    // A folder whose name only begins like the pinned one is its own.
    write_text(root / "callbk2/file.txt", "other");
    EXPECT_EQ(read_program_file(program_folder + "2\\file.txt"), "other");

    // A pinned folder removed since (by a later rebuild) no longer counts.
    write_text(root / "new/kavhelp.txt", "new help");
    repoint("old");
    platform.pin_folder(program_folder.c_str());
    repoint("new");
    fs::remove_all(root / "old");
    EXPECT_EQ(read_program_file(program_folder + "\\kavhelp.txt"), "new help");

    // A folder that is not there pins nothing.
    platform.pin_folder((program_folder + "-missing").c_str());
    EXPECT_EQ(read_program_file(program_folder + "\\callbkc.idx"), "new index");
}
