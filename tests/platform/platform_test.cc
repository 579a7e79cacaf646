// Platform layer: path mapping, names found in any case, DOS text lines,
// stream buffers and the printer, against real files in a temporary folder.
#include "platform/platform.h"

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The environment the platform sees while a test runs.
struct fake_environment {
    std::vector<std::pair<std::string, std::string>> values;
};
fake_environment fake_env;

const char* fake_get_env(const char* name)
{
    for (auto& value : fake_env.values)
        if (value.first == name)
            return value.second.c_str();
    return nullptr;
}

class temp_dir {
public:
    temp_dir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kav-platform-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~temp_dir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file << content;
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string read_all(std::FILE* stream)
{
    std::string content;
    char chunk[512];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
        content.append(chunk, got);
    return content;
}

void write_script(const std::string& path, const std::string& body)
{
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

class Platform : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform = default_platform();
        fake_env = {};
        platform.get_env = fake_get_env;
        ASSERT_FALSE(folder.path().empty());
    }
    void TearDown() override { platform = default_platform(); }
    void set_env(const std::string& name, const std::string& value)
    {
        fake_env.values.emplace_back(name, value);
    }

    temp_dir folder;
};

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

// Every line read_text_line delivers from content with a 256-byte buffer.
std::vector<std::string> text_lines(const std::string& content)
{
    std::vector<std::string> lines;
    std::FILE* stream = std::tmpfile();
    if (!stream)
        return lines;
    std::fwrite(content.data(), 1, content.size(), stream);
    std::rewind(stream);
    char buffer[256];
    int stored;
    while ((stored = read_text_line(stream, buffer, sizeof buffer)) >= 0) {
        EXPECT_EQ(buffer[stored], '\0');
        lines.emplace_back(buffer, static_cast<std::size_t>(stored));
        if (lines.size() > 10)
            break;
    }
    std::fclose(stream);
    return lines;
}

TEST(ReadTextLine, ReadsTheDosWay)
{
    using lines = std::vector<std::string>;
    std::string long_text(300, 'k');
    struct {
        const char* name;
        std::string content;
        lines expected;
    } cases[] = {
        {"line feeds", "one\ntwo\n", {"one\n", "two\n"}},
        {"crlf", "one\r\ntwo\r\n", {"one\n", "two\n"}},
        {"lone cr", "a\rb\n\r", {"a\rb\n", "\r"}},
        {"final ctrl-z", "last\r\n\x1a", {"last\n"}},
        {"ctrl-z behind text", "last\x1a", {"last"}},
        {"ctrl-z alone", "\x1a", {}},
        {"ctrl-z inside", "a\x1a" "b\n\x1a\x1a", {"a\x1a" "b\n", "\x1a"}},
        {"cr before final ctrl-z", "a\r\x1a", {"a\r"}},
        {"empty file", "", {}},
        {"no final line feed", "one\ntwo", {"one\n", "two"}},
        {"nul bytes", std::string("a\0b\n\0\n", 6), {std::string("a\0b\n", 4), std::string("\0\n", 2)}},
        {"long line", long_text + "\n", {long_text.substr(0, 255), long_text.substr(255) + "\n"}},
        {"long crlf line", long_text + "\r\n", {long_text.substr(0, 255), long_text.substr(255) + "\n"}},
        {"crlf counts once", long_text.substr(0, 254) + "\r\nx", {long_text.substr(0, 254) + "\n", "x"}},
        {"crlf after a full buffer", long_text.substr(0, 255) + "\r\n", {long_text.substr(0, 255), "\n"}},
    };
    for (auto& c : cases)
        EXPECT_EQ(text_lines(c.content), c.expected) << c.name;
}

TEST(ReadTextLine, OffsetsCountStoredBytes)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs("one\r\ntwo\r\nthree\r\n", stream);
    std::rewind(stream);
    char buffer[256];
    EXPECT_EQ(read_text_line(stream, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::ftell(stream), 5);
    ASSERT_EQ(seek_stream(stream, 10), 0);
    EXPECT_EQ(read_text_line(stream, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "three\n");
    EXPECT_EQ(read_text_line(stream, buffer, sizeof buffer), -1);
    EXPECT_NE(seek_stream(stream, -1), 0);
    ASSERT_EQ(seek_stream(stream, 6), 0);
    EXPECT_EQ(read_text_line(stream, buffer, 3), 2);
    EXPECT_STREQ(buffer, "wo");
    EXPECT_EQ(read_text_line(stream, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    std::fclose(stream);
}

TEST_F(Platform, StreamBufferServesReads)
{
    set_env("KAV_DRIVE_C", folder.path());
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content += "W" + std::to_string(i) + "AW,record\r\n";
    write_file(folder.at("CALLBK/CALLBKC.DAT"), content);

    std::FILE* stream = platform.open_stream("C:\\callbk\\callbkc.dat", "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(set_stream_buffer(stream, 0), 0);
    ASSERT_EQ(set_stream_buffer(stream, 300), 0);
    char buffer[256];
    int lines = 0;
    while (read_text_line(stream, buffer, sizeof buffer) > 0)
        ++lines;
    EXPECT_EQ(lines, 1000);
    ASSERT_EQ(seek_stream(stream, 0), 0);
    EXPECT_EQ(read_text_line(stream, buffer, sizeof buffer), 12);
    EXPECT_STREQ(buffer, "W0AW,record\n");
    EXPECT_EQ(platform.close_stream(stream), 0);
}

// The size of a plain file as stored (CR LF counted as two bytes); a pipe
// or a device has none that can be told.
TEST_F(Platform, StreamSizeOfFilesOnly)
{
    set_env("KAV_DRIVE_C", folder.path());
    write_file(folder.at("data.dat"), "W1AW,record\r\n");
    write_file(folder.at("empty.dat"), "");
    for (auto [name, size] : {std::pair{"C:\\data.dat", 13LL}, {"C:\\empty.dat", 0LL}}) {
        std::FILE* stream = platform.open_stream(name, "r");
        ASSERT_NE(stream, nullptr) << name;
        EXPECT_EQ(platform.stream_size(stream), size) << name;
        platform.close_stream(stream);
    }
    std::FILE* pipe = popen("true", "r");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(platform.stream_size(pipe), -1);
    pclose(pipe);
    std::FILE* device = std::fopen("/dev/null", "r");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(platform.stream_size(device), -1);
    std::fclose(device);
}

TEST_F(Platform, PrinterWritesTheKavprnFile)
{
    std::string device = folder.at("Printer Out.txt");
    set_env("KAVPRN", device);
    write_file(device, "old contents\n");
    std::FILE* printer = platform.open_printer();
    ASSERT_NE(printer, nullptr);
    std::fputs("W1AW\n", printer);
    EXPECT_EQ(platform.close_printer(printer), 0);
    EXPECT_EQ(read_file(device), "W1AW\n");

    fake_env = {};
    set_env("KAVPRN", folder.at("no such folder/prn"));
    errno = 0;
    EXPECT_EQ(platform.open_printer(), nullptr);
    EXPECT_EQ(last_error(), ENOENT);
}

TEST_F(Platform, PrinterWithoutSpoolerFailsWithEnoent)
{
    std::filesystem::create_directories(folder.at("bin"));
    write_file(folder.at("bin/lpr.sh"), "not the spooler\n");
    for (const char* kavprn : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        fake_env = {};
        if (kavprn)
            set_env("KAVPRN", kavprn);
        set_env("PATH", folder.at("bin") + ":" + folder.at("missing"));
        errno = 0;
        EXPECT_EQ(platform.open_printer(), nullptr);
        EXPECT_EQ(last_error(), ENOENT);
    }
}

TEST_F(Platform, PrinterPipesToTheSpooler)
{
    write_script(folder.at("bin/lpr"), "exec /bin/cat > '" + folder.at("printed.txt") + "'\n");
    set_env("PATH", folder.at("missing") + ":" + folder.at("bin"));
    std::string listing;
    for (int i = 0; i < 5000; ++i)
        listing += "W" + std::to_string(i) + "AW  JOHN Q PUBLIC  225 MAIN ST  NEWINGTON CT\n";

    std::FILE* printer = platform.open_printer();
    ASSERT_NE(printer, nullptr);
    std::fwrite(listing.data(), 1, listing.size(), printer);
    EXPECT_EQ(platform.close_printer(printer), 0);
    EXPECT_EQ(read_file(folder.at("printed.txt")), listing);
}

TEST_F(Platform, SpoolerThatDiesGivesAnError)
{
    write_script(folder.at("bin/lpr"), "exit 0\n");
    set_env("PATH", folder.at("bin"));
    std::FILE* printer = platform.open_printer();
    ASSERT_NE(printer, nullptr);
    std::string listing(1 << 20, 'x');
    EXPECT_LT(std::fwrite(listing.data(), 1, listing.size(), printer), listing.size());
    EXPECT_EQ(last_error(), EPIPE);
    EXPECT_NE(std::ferror(printer), 0);
    EXPECT_NE(platform.close_printer(printer), 0);

    // Once the printer is closed, a broken pipe is what it was before.
    struct sigaction action;
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);

    write_script(folder.at("bin/lpr"), "/bin/cat > /dev/null\nexit 3\n");
    printer = platform.open_printer();
    ASSERT_NE(printer, nullptr);
    std::fputs("W1AW\n", printer);
    EXPECT_NE(platform.close_printer(printer), 0);
}

TEST_F(Platform, ExitWaitsForTheSpooler)
{
    std::string part = folder.at("part.txt");
    std::string printed = folder.at("printed.txt");
    write_script(folder.at("bin/lpr"),
                 "/bin/cat > '" + part + "'\n/bin/sleep 0.3\n/bin/mv '" + part + "' '" + printed + "'\n");
    set_env("PATH", folder.at("bin"));
    EXPECT_EXIT(
        {
            std::FILE* printer = platform.open_printer();
            if (printer)
                std::fputs("W1AW\n", printer);
            platform.exit_process(printer ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(printed), "W1AW\n");
}

// A view of a file holds its bytes; a file shorter than the view asked
// for, a folder, or a table whose reads are not the host's give none, and
// leave the last error as it was.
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

    errno = EXDEV;
    EXPECT_EQ(map_view(handle, 11), nullptr);
    EXPECT_EQ(map_view(handle, 0), nullptr);
    EXPECT_EQ(map_view(-1, 4), nullptr);
    platform.read_handle = [](int, void*, unsigned long) -> long { return 0; };
    EXPECT_EQ(map_view(handle, 4), nullptr);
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

// The byte at an offset of a stream's file, read without moving the stream;
// a stream that cannot be positioned (a pipe) has none.
TEST_F(Platform, ByteAtLeavesTheStreamWhereItStood)
{
    write_file(folder.at("data.txt"), "AB\nCD\n");
    std::FILE* file = std::fopen(folder.at("data.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fgetc(file), 'A');
    struct {
        long offset;
        int byte;
    } cases[] = {{0, 'A'}, {2, '\n'}, {5, '\n'}, {6, -1}, {100, -1}, {-1, -1}};
    for (auto& c : cases)
        EXPECT_EQ(byte_at(file, c.offset), c.byte) << c.offset;
    EXPECT_EQ(std::fgetc(file), 'B');
    std::fclose(file);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "AB", 2), 2);
    close(ends[1]);
    std::FILE* pipe_stream = fdopen(ends[0], "r");
    ASSERT_NE(pipe_stream, nullptr);
    EXPECT_EQ(byte_at(pipe_stream, 0), -1);
    EXPECT_EQ(std::fgetc(pipe_stream), 'A');
    std::fclose(pipe_stream);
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
