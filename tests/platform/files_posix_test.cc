// Platform layer, files: DOS text lines and their offsets, stream buffers and
// sizes, and the byte at an offset read without moving the stream.
#include "platform/platform.h"

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_fixture.h"

namespace {

// Every line read_text_line delivers from a stream with a 256-byte buffer;
// the stream is closed.
std::vector<std::string> text_lines(std::FILE* stream)
{
    std::vector<std::string> lines;
    if (!stream)
        return lines;
    char buffer[256];
    int stored;
    while ((stored = read_text_line(stream, buffer, sizeof buffer)) >= 0) {
        EXPECT_EQ(buffer[stored], '\0');
        lines.emplace_back(buffer, static_cast<std::size_t>(stored));
        if (lines.size() > 10)
            break;
    }
    platform.close_stream(stream);
    return lines;
}

std::vector<std::string> text_lines(const std::string& content)
{
    std::FILE* stream = std::tmpfile();
    if (stream) {
        std::fwrite(content.data(), 1, content.size(), stream);
        std::rewind(stream);
    }
    return text_lines(stream);
}

struct text_case {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
};

std::vector<text_case> dos_text_cases()
{
    std::string long_text(300, 'k');
    return {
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
}

TEST(ReadTextLine, ReadsTheDosWay)
{
    for (auto& c : dos_text_cases())
        EXPECT_EQ(text_lines(c.content), c.expected) << c.name;
}

// The line reading as it was done through fgets alone, one line a call: what
// read_text_line must still give, byte for byte (the whole buffer, the
// stream's place).
int text_line_through_fgets(std::FILE* stream, char* buffer, int size)
{
    int limit = size - 1;
    if (limit == 0) {
        buffer[0] = '\0';
        return 0;
    }
    int stored = 0;
    std::memset(buffer, 1, static_cast<std::size_t>(size));
    if (std::fgets(buffer, size, stream)) {
        stored = static_cast<int>(std::strlen(buffer));
        if (stored == 0 || buffer[stored - 1] != '\n') {
            stored = limit;
            while (buffer[stored] != '\0')
                --stored;
        }
        char last = stored > 0 ? buffer[stored - 1] : '\0';
        if (last == '\n') {
            if (stored >= 2 && buffer[stored - 2] == '\r') {
                buffer[stored - 2] = '\n';
                --stored;
            }
        } else if (last == '\r' && stored == limit) {
            int next = std::getc(stream);
            if (next == '\n')
                buffer[stored - 1] = '\n';
            else if (next != EOF)
                std::ungetc(next, stream);
        } else if (last == '\x1a') {
            int next = stored < limit ? EOF : std::getc(stream);
            if (next == EOF)
                --stored;
            else
                std::ungetc(next, stream);
        }
    }
    buffer[stored] = '\0';
    return stored == 0 ? -1 : stored;
}

std::FILE* stream_holding(const std::string& content, int buffer_size)
{
    std::FILE* stream = std::tmpfile();
    if (!stream)
        return nullptr;
    std::fwrite(content.data(), 1, content.size(), stream);
    std::rewind(stream);
    if (buffer_size == 0)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    else if (buffer_size > 0)
        set_stream_buffer(stream, static_cast<std::size_t>(buffer_size));
    return stream;
}

// Lines met whole in the stream's buffer, lines that run past it, CRs and
// Ctrl-Zs at the line buffer's limit and at buffer ends, NUL bytes: every
// call gives what the reading through fgets gave.
TEST(ReadTextLine, TakesEveryLineAsFgetsDid)
{
    std::string mixed;
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const char specials[] = {'\r', '\n', '\0', '\x1a', 'a', 'b'};
    for (int line = 0; line < 400; ++line) {
        int length = static_cast<int>(next() % 300);
        for (int i = 0; i < length; ++i)
            mixed += next() % 8 == 0 ? specials[next() % 6] : static_cast<char>('c' + next() % 20);
        mixed += next() % 3 == 0 ? "\r\n" : "\n";
    }
    std::vector<std::string> contents;
    for (auto& c : dos_text_cases())
        contents.push_back(c.content);
    contents.push_back(mixed);
    contents.push_back(mixed + "\r\x1a");
    contents.push_back(std::string(254, 'x') + "\r\r\n" + std::string(255, 'y') + "\r\x1a");
    for (const std::string& content : contents) {
        for (int stream_buffer : {-1, 0, 7, 64, 300}) {
            for (int size : {1, 3, 8, 256}) {
                std::FILE* ours = stream_holding(content, stream_buffer);
                std::FILE* theirs = stream_holding(content, stream_buffer);
                ASSERT_NE(ours, nullptr);
                ASSERT_NE(theirs, nullptr);
                std::vector<char> got(static_cast<std::size_t>(size), 'q');
                std::vector<char> want(static_cast<std::size_t>(size), 'q');
                for (int call = 0; call < 2000; ++call) {
                    int stored = read_text_line(ours, got.data(), size);
                    int expected = text_line_through_fgets(theirs, want.data(), size);
                    ASSERT_EQ(stored, expected) << "call " << call << ", buffer " << stream_buffer
                                                << ", size " << size;
                    ASSERT_EQ(got, want) << "call " << call << ", buffer " << stream_buffer
                                         << ", size " << size;
                    ASSERT_EQ(std::ftell(ours), std::ftell(theirs)) << "call " << call;
                    if (stored < 0 || (size == 1 && call > 2))
                        break;
                }
                platform.close_stream(ours);
                std::fclose(theirs);
            }
        }
    }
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

// A block stream reads lines by the same rules, also where a line or its
// CR LF spans two of its buffers, and after every seek.
TEST_F(Platform, BlockStreamsReadTheDosWay)
{
    set_env("KAV_DRIVE_C", folder.path());
    for (auto& c : dos_text_cases()) {
        write_file(folder.at("lines.dat"), c.content);
        EXPECT_EQ(text_lines(platform.open_block_stream("C:\\lines.dat")), c.expected) << c.name;
    }
    std::string content;
    for (int i = 0; i < 200; ++i)
        content += "W" + std::to_string(i) + "AW,record\r\n";
    write_file(folder.at("long.dat"), content);
    std::FILE* stream = platform.open_block_stream("C:\\long.dat");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(set_stream_buffer(stream, 64), 0);
    char buffer[256];
    int lines = 0;
    while (read_text_line(stream, buffer, sizeof buffer) > 0)
        ++lines;
    EXPECT_EQ(lines, 200);
    EXPECT_EQ(platform.stream_size(stream), static_cast<long long>(content.size()));
    ASSERT_EQ(seek_stream(stream, 13), 0);
    EXPECT_EQ(read_text_line(stream, buffer, sizeof buffer), 12);
    EXPECT_STREQ(buffer, "W1AW,record\n");
    EXPECT_EQ(std::ftell(stream), 26);
    EXPECT_EQ(platform.close_stream(stream), 0);
    EXPECT_EQ(platform.open_block_stream("C:\\missing.dat"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// The byte at an offset of a block stream's file, and its size, leave the
// stream where it stood, its buffer read again as it was.
TEST_F(Platform, BlockStreamByteAtAndSize)
{
    set_env("KAV_DRIVE_C", folder.path());
    write_file(folder.at("data.dat"), "AB\nCD\nEF\n");
    std::FILE* stream = platform.open_block_stream("C:\\data.dat");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(set_stream_buffer(stream, 4), 0);
    ASSERT_EQ(seek_stream(stream, 3), 0);
    ASSERT_EQ(std::fgetc(stream), 'C');
    struct {
        long offset;
        int byte;
    } cases[] = {{2, '\n'}, {0, 'A'}, {2, '\n'}, {7, 'F'}, {8, '\n'}, {9, -1}, {-1, -1}};
    for (auto& c : cases)
        EXPECT_EQ(byte_at(stream, c.offset), c.byte) << c.offset;
    EXPECT_EQ(std::fgetc(stream), 'D');
    EXPECT_EQ(platform.stream_size(stream), 9);
    EXPECT_EQ(std::fgetc(stream), '\n');
    EXPECT_EQ(std::fgetc(stream), 'E');
    EXPECT_EQ(platform.close_stream(stream), 0);

    // A folder opened as a block stream: the open refuses it as a plain
    // stream's does.
    EXPECT_EQ(platform.open_block_stream("C:\\"), nullptr);
}

}  // namespace
