// Database location and index loading, on a disc in memory: the drive
// probe and its messages, the header numbers, the key table, the data
// streams, and the indexes refused because they cannot be searched.
#include "database/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/test_disc.h"
#include "output/settings.h"

namespace {

class Files : public disc_test {
protected:
    // All eight files of a small good database, in directory dir on drive.
    void put_database(const std::string& drive_and_dir)
    {
        for (char type : {'c', 'n', 's', 'z'}) {
            std::string base = drive_and_dir + "\\callbk" + type;
            disc.files[base + ".idx"] = index_file(64, {"AAA", "MMM"}, 3);
            disc.files[base + ".dat"] = std::string("line of ") + type + "\n";
        }
    }
};

std::string io_message(const std::string& path, const char* label, int code)
{
    return "IO ERROR - TERMINATING!\nOn file:<" + path + "> Operation:<" + label +
           ">\n error code " + std::to_string(code) + " (" + std::strerror(code) + ")\n";
}

TEST(HeaderNumber, ReadsLikeAtolFromTheFieldsFirstByte)
{
    struct {
        const char* text;
        int found;
        long value;
    } cases[] = {
        {"1024", 1, 1024},
        {"  \t42", 1, 42},
        {"-7", 1, -7},
        {"+15", 1, 15},
        {" 12 34", 1, 12},
        {"9x", 1, 9},
        {"007", 1, 7},
        {"", 0, 99},
        {"   ", 0, 99},
        {"abc", 0, 99},
        {"-", 0, 99},
        {"+ 5", 0, 99},
        {"99999999999999999999999", 1, LONG_MAX},
        {"-99999999999999999999999", 1, LONG_MIN},
    };
    for (auto& c : cases) {
        long value = 99;
        EXPECT_EQ(parse_header_number(c.text, &value), c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        value = 99;
        EXPECT_EQ(parse_header_number(c.text, c.text + std::strlen(c.text), &value), c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(HeaderNumber, RunsPastItsFieldButNotPastTheEnd)
{
    const char text[] = "00000100" "3       ";
    long value = 0;
    EXPECT_EQ(parse_header_number(text, text + sizeof text - 1, &value), 1);
    EXPECT_EQ(value, 1003);

    // No terminator: the end given stops the number.
    const char unterminated[4] = {'1', '2', '3', '4'};
    EXPECT_EQ(parse_header_number(unterminated, unterminated + 3, &value), 1);
    EXPECT_EQ(value, 123);
    const char blanks[3] = {' ', ' ', ' '};
    value = 5;
    EXPECT_EQ(parse_header_number(blanks, blanks + 3, &value), 0);
    EXPECT_EQ(value, 5);
}

TEST_F(Files, LoadIndexReadsHeaderAndKeyTable)
{
    place_database_on_c();
    disc.files[disc_path('n', "idx")] = index_file(2048, {"ADAMS", "BAKER", "CLARK"}, 16);
    database_file& entry = database.files[1];
    load_index(entry);
    EXPECT_STREQ(entry.index_path, "C:\\callbk\\callbkn.idx");
    EXPECT_EQ(entry.bytesperkey, 2048);
    EXPECT_EQ(entry.numkeys, 3);
    EXPECT_EQ(entry.keylen, 16);
    EXPECT_EQ(std::string(entry.header, 4), "TEST");
    ASSERT_NE(entry.keys, nullptr);
    EXPECT_STREQ(entry.keys + 16, "BAKER");
    EXPECT_EQ(entry.keys[48], '\0');
    EXPECT_EQ(disc.reads, (std::vector<unsigned long>{header_size, 3 * 16}));
    EXPECT_EQ(open_handles(), 0);
}

TEST_F(Files, HeaderNumbersAsTheFieldsHoldThem)
{
    struct {
        const char* bytesperkey;
        const char* numkeys;
        const char* keylen;
        int type;            // entry 0..3
        int want_bytes;
        int want_keys;
        int want_len;
    } cases[] = {
        {"  512", " 2", "   8", 0, 512, 2, 8},
        {"+512", "+2", "+4", 0, 512, 2, 4},
        {"000001003", nullptr, "5", 0, 1003, 3, 5},   // 9 digits: the 3 is numkeys' too
        {"100", "2", nullptr, 0, 100, 2, 6},           // no keylen: the preset stays
        {"100", "2", "", 1, 100, 2, 16},
        {"100", "2", "  ", 2, 100, 2, 8},
        {"100", "2", "x12", 3, 100, 2, 5},
        {"100", "2", "0000000000000007", 0, 100, 2, 7},   // runs to the header's end
        {"100", "1", "6", 0, 100, 1, 6},                  // one key is enough
        {"9999999", "1", "20", 0, 9999999, 1, 20},
        {"3243933", "663", "1", 0, 3243933, 663, 1},    // last block at 2^31 - 2
    };
    for (auto& c : cases) {
        database = {};
        disc.reads.clear();
        place_database_on_c();
        database_file& entry = database.files[c.type];
        std::string path = disc_path(static_cast<char>(entry.type_letter), "idx");
        std::string header = index_header("X", c.bytesperkey, c.numkeys, c.keylen);
        disc.files[path] = header + std::string(2000, 'k');
        load_index(entry);
        EXPECT_EQ(entry.bytesperkey, c.want_bytes) << c.bytesperkey;
        EXPECT_EQ(entry.numkeys, c.want_keys) << c.bytesperkey;
        EXPECT_EQ(entry.keylen, c.want_len) << c.bytesperkey;
        EXPECT_EQ(std::strlen(entry.keys), static_cast<std::size_t>(c.want_keys * c.want_len));
        release_database();
    }
}

TEST_F(Files, IndexThatCannotBeSearchedIsRefused)
{
    struct {
        const char* bytesperkey;
        const char* numkeys;
        const char* keylen;
        const char* shown;   // the numbers as the message shows them
    } cases[] = {
        {"100", "2", "0", "bytesperkey:100 numkeys:2 keylen:0"},
        {"100", "2", "21", "bytesperkey:100 numkeys:2 keylen:21"},
        {"100", "2", "-6", "bytesperkey:100 numkeys:2 keylen:-6"},
        {"100", "0", "6", "bytesperkey:100 numkeys:0 keylen:6"},
        {"100", "-3", "6", "bytesperkey:100 numkeys:-3 keylen:6"},
        {"100", nullptr, "6", "bytesperkey:100 numkeys:0 keylen:6"},
        {"0", "2", "6", "bytesperkey:0 numkeys:2 keylen:6"},
        {"-1", "2", "6", "bytesperkey:-1 numkeys:2 keylen:6"},
        {nullptr, "2", "6", "bytesperkey:0 numkeys:2 keylen:6"},
        {"3243933", "664", "6", "bytesperkey:3243933 numkeys:664 keylen:6"},   // last block past 2^31
        {"9999999", "216", "6", "bytesperkey:9999999 numkeys:216 keylen:6"},
        // Digits that run on through the fields to the header's end: numbers
        // too large for a long read as the largest one.
        // (A long has 32 bits on Windows.)
        {"11111111", "22222222", "3333333333333333",
         sizeof(long) == 8
             ? "bytesperkey:9223372036854775807 numkeys:9223372036854775807 keylen:3333333333333333"
             : "bytesperkey:2147483647 numkeys:2147483647 keylen:2147483647"},
    };
    for (auto& c : cases) {
        database = {};
        place_database_on_c();
        std::string header = index_header("X", c.bytesperkey, c.numkeys, c.keylen);
        disc.files[disc_path('c', "idx")] = header + "keys";
        std::string message = std::string("ERROR! Cannot search index file <C:\\callbk\\callbkc.idx> - ") +
                              c.shown + " - Terminating.\n";
        EXPECT_EXIT(load_index(database.files[0]), testing::ExitedWithCode(1), testing::Eq(message))
            << c.shown;
        release_database();
    }
}

TEST_F(Files, LoadIndexFailuresAreIoErrors)
{
    place_database_on_c();
    std::string path = disc_path('c', "idx");
    EXPECT_EXIT(load_index(database.files[0]), testing::ExitedWithCode(1),
                testing::Eq(io_message(path, "Opening Index file", ENOENT)));

    // A header cut short is no error of the system: its report tells none,
    // whatever an earlier call left behind.
    disc.files[path] = index_header("X", "100", "2", "6").substr(0, 47);
    errno = EEXIST;
    EXPECT_EXIT(load_index(database.files[0]), testing::ExitedWithCode(1),
                testing::Eq(io_message(path, "Reading Index File Header", 0)));

    // The key table ends before numkeys * keylen bytes: at a chunk's start
    // (a read of nothing), or inside one.
    disc.files[path] = index_header("X", "100", "3", "6");
    EXPECT_EXIT(load_index(database.files[0]), testing::ExitedWithCode(1),
                testing::Eq(io_message(path, "Reading Index", 0)));
    disc.files[path] = index_header("X", "100", "3", "6") + "AAAAAABBBBBB";
    EXPECT_EXIT(load_index(database.files[0]), testing::ExitedWithCode(1),
                testing::Eq("IO ERROR - TERMINATING! Short read on file " + path +
                            " - Reading Index - wanted 18 got 12\n"));

    // A read that brings only part of the table: the header still arrives
    // whole.
    disc.files[path] = index_header("X", "100", "10", "6") + std::string(60, 'K');
    disc.read_limit = header_size;
    EXPECT_EXIT(load_index(database.files[0]), testing::ExitedWithCode(1),
                testing::Eq("IO ERROR - TERMINATING! Short read on file " + path +
                            " - Reading Index - wanted 60 got 48\n"));
}

TEST_F(Files, KeyTableIsReadInChunks)
{
    place_database_on_c();
    std::vector<std::string> keys;
    for (int k = 0; k < 13000; ++k)
        keys.push_back(std::to_string(100000 + k));
    disc.files[disc_path('c', "idx")] = index_file(10, keys, 6);
    load_index(database.files[0]);
    EXPECT_EQ(disc.reads, (std::vector<unsigned long>{48, 32767, 32767, 12466}));
    EXPECT_EQ(std::string(database.files[0].keys + 6 * 12999), "112999");
}

TEST_F(Files, VerboseShowsTheIndexHeader)
{
    place_database_on_c();
    database.verbose = 1;
    disc.files[disc_path('c', "idx")] = index_header("CALLSIGN", "1024", "2", "6") + "AAAAAABBBBBB";
    testing::internal::CaptureStderr();
    load_index(database.files[0]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "===Index:\n      dataname:CALLSIGN      bytesperkey:1024\n      numkeys:2 keylen:6\n");

    // A dataname that fills its field is shown up to the field's end.
    release_database();
    place_database_on_c();
    database.verbose = 1;
    disc.files[disc_path('c', "idx")] = index_header("ABCDEFGHIJKLMNOP", "1024", "2", "6") + "AAAAAABBBBBB";
    testing::internal::CaptureStderr();
    load_index(database.files[0]);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("dataname:ABCDEFGHIJKLMNOP      bytesperkey"), std::string::npos) << shown;
}

TEST_F(Files, OpenDataFileOpensOnce)
{
    place_database_on_c();
    disc.files[disc_path('z', "dat")] = "x\n";
    database_file& entry = database.files[3];
    open_data_file(entry);
    ASSERT_NE(entry.data_stream, nullptr);
    EXPECT_STREQ(entry.data_path, "C:\\callbk\\callbkz.dat");
    std::FILE* stream = entry.data_stream;

    database.verbose = 1;
    testing::internal::CaptureStderr();
    open_data_file(entry);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(entry.data_stream, stream);
    EXPECT_EQ(disc.tried.size(), 1u);
    char expected[200];
    std::snprintf(expected, sizeof expected, "===Already have a file <C:\\callbk\\callbkz.dat> ptr:0x%lx - returning\n",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(stream)));
    EXPECT_EQ(said, expected);
}

TEST_F(Files, OpenDataFileFailureIsAnIoError)
{
    place_database_on_c();
    EXPECT_EXIT(open_data_file(database.files[2]), testing::ExitedWithCode(1),
                testing::Eq(io_message("C:\\callbk\\callbks.dat", "Opening Data file", ENOENT)));
}

TEST_F(Files, ProbesDrivesCToZAndLoadsEverythingFromTheFirstHit)
{
    put_database("E:\\callbk");
    testing::internal::CaptureStdout();
    locate_database("callbk", 'c', 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDatabase located in E:\\callbk\n");
    std::vector<std::string> expected = {
        "C:\\callbk\\callbkc.idx", "D:\\callbk\\callbkc.idx", "E:\\callbk\\callbkc.idx",
        "E:\\callbk\\callbkc.idx", "E:\\callbk\\callbkc.dat", "E:\\callbk\\callbkn.idx",
        "E:\\callbk\\callbkn.dat", "E:\\callbk\\callbks.idx", "E:\\callbk\\callbks.dat",
        "E:\\callbk\\callbkz.idx", "E:\\callbk\\callbkz.dat",
    };
    EXPECT_EQ(disc.tried, expected);
    EXPECT_EQ(database.drive_letter, 'E');
    EXPECT_STREQ(database.data_directory, "callbk");
    EXPECT_EQ(open_handles(), 0);
    for (const database_file& entry : database.files) {
        EXPECT_NE(entry.keys, nullptr);
        EXPECT_NE(entry.data_stream, nullptr);
        EXPECT_EQ(entry.numkeys, 2);
    }
}

// An installed kav: with KAVPATH unset and nothing on the drives, the
// database installed with the program is taken, after all 24 drives.
TEST_F(Files, InstalledFolderAfterTheProbeWhenNoDirectoryIsGiven)
{
    platform.installed_folder = [] { return std::string("D:\\Program Files\\kav"); };
    put_database("D:\\Program Files\\kav");
    testing::internal::CaptureStdout();
    locate_database("callbk", 'c', 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDatabase located in D:\\Program Files\\kav\n");
    ASSERT_GE(disc.tried.size(), 25u);
    EXPECT_EQ(disc.tried[23], "Z:\\callbk\\callbkc.idx");
    EXPECT_EQ(disc.tried[24], "D:\\Program Files\\kav\\callbkc.idx");
    EXPECT_EQ(database.drive_letter, 'D');
    EXPECT_STREQ(database.data_directory, "Program Files\\kav");
    EXPECT_EQ(installed_database_folder(), "D:\\Program Files\\kav");
    release_database();

    // A directory given (KAVPATH) is looked for on the drives only; the
    // message tells of the installed database.
    database = {};
    disc.tried.clear();
    EXPECT_EXIT(locate_database("callbk", 'c', 0, "callbk"), testing::ExitedWithCode(2),
                testing::Eq(std::string("ERROR! Cannot find data files.\n"
                                        " Please insert data CDROM or specify path on command line.\n"
                                        " Tried \\callbk\\callbkc.idx on drives C to Z; KAVPATH is read "
                                        "from the root of each drive: give the folder whole, as "
                                        "KAVPATH=/srv/callbook, or unset KAVPATH for the sample "
                                        "database in D:\\Program Files\\kav.\n")));

    // A drive named is the one candidate, even when it holds nothing.
    database = {};
    disc.tried.clear();
    EXPECT_EXIT(locate_database("callbk", 'c', 'E', nullptr), testing::ExitedWithCode(2),
                testing::Eq(std::string("ERROR! Cannot find data file <E:\\callbk\\callbkc.idx>\n")));

    // Found on a drive, it is no installed database.
    put_database("C:\\callbk");
    testing::internal::CaptureStdout();
    locate_database("callbk", 'c', 0, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(installed_database_folder(), "");
    release_database();
}

// kavd and kavlog name a database's folder by their --db: the advice
// after the not-found message offers it where kav's names KAVPATH.
TEST_F(Files, NotFoundAdviceOffersTheProgramsFolderOption)
{
    const std::string not_found =
        "ERROR! Cannot find data files.\n Please insert data CDROM or specify path on command line.\n";
    database.folder_option = "--db";
    EXPECT_EXIT(locate_database("callbk", 'c', 0, nullptr), testing::ExitedWithCode(2),
                testing::Eq(not_found + " Tried \\callbk\\callbkc.idx on drives C to Z; name the "
                                        "folder of a database with --db, as --db /srv/callbook.\n"));
    EXPECT_EXIT(locate_database("callbk", 'c', 0, "mydb"), testing::ExitedWithCode(2),
                testing::Eq(not_found + " Tried \\mydb\\callbkc.idx on drives C to Z; KAVPATH is "
                                        "read from the root of each drive: give the folder whole, "
                                        "as KAVPATH=/srv/callbook, or name the folder with --db "
                                        "instead.\n"));
}

TEST_F(Files, ProbeUsesTheDirectoryAndDriveAsGiven)
{
    std::string dir(200, 'd');   // longer than any fixed path buffer
    put_database("d:\\" + dir);
    testing::internal::CaptureStdout();
    locate_database("callbk", 'c', 'd', dir.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDatabase located in d:\\" + dir + "\n");
    EXPECT_EQ(disc.tried.front(), "d:\\" + dir + "\\callbkc.idx");
    EXPECT_EQ(disc.tried.back(), "d:\\" + dir + "\\callbkz.dat");
    EXPECT_NE(database.data_directory, dir.c_str());   // a copy of its own
}

TEST_F(Files, VerboseShowsEveryProbe)
{
    put_database("D:\\callbk");
    database.verbose = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    locate_database("callbk", 'c', 0, nullptr);
    std::string said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.substr(0, said.find("===")),
              "Searching: dir:callbk package:callbk suf:c trying:<C:\\callbk\\callbkc.idx>\n"
              "Searching: dir:callbk package:callbk suf:c trying:<D:\\callbk\\callbkc.idx>\n");
    EXPECT_NE(said.find("---Opened file <D:\\callbk\\callbkz.dat> - pointer:0x"), std::string::npos);
}

TEST_F(Files, NoDatabaseEndsWithStatusTwo)
{
    EXPECT_EXIT(locate_database("callbk", 'c', 'q', nullptr), testing::ExitedWithCode(2),
                testing::Eq(std::string("ERROR! Cannot find data file <q:\\callbk\\callbkc.idx>\n")));
    EXPECT_EXIT(locate_database("callbk", 'c', 0, "E:\\DATA"), testing::ExitedWithCode(2),
                testing::Eq(std::string("ERROR! Cannot find data files.\n"
                                        " Please insert data CDROM or specify path on command line.\n"
                                        " Tried \\E:\\DATA\\callbkc.idx on drives C to Z; KAVPATH holds "
                                        "no drive: for E:\\DATA set KAVDRV=E and KAVPATH=DATA.\n")));

    platform.exit_process = [](int status) { throw ended{status}; };
    testing::internal::CaptureStderr();
    try {
        locate_database("callbk", 'c', 0, nullptr);
        ADD_FAILURE() << "returned without a database";
    } catch (const ended& e) {
        EXPECT_EQ(e.status, 2);
    }
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(disc.tried.size(), 24u);
    EXPECT_EQ(disc.tried.front(), "C:\\callbk\\callbkc.idx");
    EXPECT_EQ(disc.tried.back(), "Z:\\callbk\\callbkc.idx");
}

TEST_F(Files, ReportingLoaderHandsBackKavsStatusWithKavsMessage)
{
    // The process must go on: any end of it fails the test.
    platform.exit_process = [](int status) { throw ended{status}; };
    struct {
        const char* what;
        std::map<std::string, std::string> files;
        int status;
        std::string message;
    } cases[] = {
        {"no database", {}, 2,
         "ERROR! Cannot find data file <C:\\callbk\\callbkc.idx>\n"},
        {"probe file alone",
         {{"C:\\callbk\\callbkc.idx", index_file(64, {"AAA", "MMM"}, 3)},
          {"C:\\callbk\\callbkc.dat", "x\n"}},
         1, io_message("C:\\callbk\\callbkn.idx", "Opening Index file", ENOENT)},
        {"short header", {{"C:\\callbk\\callbkc.idx", "short"}}, 1,
         "Operation:<Reading Index File Header>"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        disc.files = c.files;
        database_state loaded;
        database_fault fault;
        testing::internal::CaptureStderr();
        int status = locate_database(loaded, "callbk", 'c', 'C', nullptr, nullptr, fault);
        // The loader writes nothing of its own: the fault says it all.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::string said = fault_message(fault);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(fault_status(fault), c.status);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        release_database(loaded);
    }

    for (char type : {'c', 'n', 's', 'z'}) {
        disc.files[disc_path(type, "idx")] = index_file(64, {"A"}, 1);
        disc.files[disc_path(type, "dat")] = "A,x\n";
    }
    database_state loaded;
    std::FILE* announce = std::tmpfile();
    database_fault fault;
    ASSERT_EQ(locate_database(loaded, "callbk", 'c', 'C', nullptr, announce, fault), 0);
    std::rewind(announce);
    char said[80] = {};
    std::fread(said, 1, sizeof said - 1, announce);
    EXPECT_STREQ(said, "\nDatabase located in C:\\callbk\n");
    std::fclose(announce);
    for (const database_file& entry : loaded.files) {
        EXPECT_NE(entry.keys, nullptr);
        EXPECT_NE(entry.data_stream, nullptr);
    }
    // The global database is left alone.
    EXPECT_EQ(database.files[0].keys, nullptr);
    release_database(loaded);
}

TEST_F(Files, ProbeFileAloneIsNotADatabase)
{
    disc.files["C:\\callbk\\callbkc.idx"] = index_file(64, {"AAA", "MMM"}, 3);
    disc.files["C:\\callbk\\callbkc.dat"] = "x\n";
    EXPECT_EXIT(
        {
            locate_database("callbk", 'c', 0, nullptr);
        },
        testing::ExitedWithCode(1),
        testing::Eq(io_message("C:\\callbk\\callbkn.idx", "Opening Index file", ENOENT)));
}

}  // namespace
