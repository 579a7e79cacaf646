// Damaged databases from outside: the fatal reports that the drive probe's
// neighbours leave to the searches (a data file that cannot be positioned, a
// folder in a data file's place, a key table cut inside its second read),
// and damage that is not fatal: lines longer than the line buffer, fields
// longer than a matcher's room, NUL bytes and bytes above 127, lines and
// index keys out of order, a cut last line, CR LF line ends and a Ctrl-Z at
// the end. Every run ends by itself with what the reading rules make of the
// bytes: no crash, no hang, nothing written past a buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "host_support.h"

namespace {

const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string raw_layout = "Using raw database format at 22 records/page.\n";
const std::string book_layout = "Using book format at 22 records/page\n";

const std::string records =
    "W1AAA,ADAMS,,AL,,45123,93045,,1 A ST,RENO,NV,89501,E,,\n"
    "W1ABC,SMITH,,JOHN,Q,50100,94100,,12 MAIN ST,RENO,NV,89502,G,KA1ABC,A\n"
    "K1ABC,SMITH,,JANE,,,,,4 ELM ST,SPARKS,NV,89431,A,,\n"
    "N2ABD,JONES,,MARY,,,,,1 OAK RD,DALLAS,TX,75201,G,,\n"
    "KA2ABE,BROWN,,BOB,B,,,,2 OAK RD,SAN ANTONIO,TX,78201,E,,\n"
    "W3XYZ,GREEN,,ANNA,,,,,5 PINE ST,SAINT LOUIS,MO,63101,A,,\n"
    "WA5XYZ,W3XYZ\n"
    "K6ZZZ,ZED,,ZOE,,,,,3 C ST,SAN DIEGO,CA,92101,T,,\n";

// Commands that reach every data file in every layout.
const std::string every_search =
    "w1abc abc 1abc wa5xyz k6zzz n smith * n * j s tx * s nv reno s mo \"saint louis\" z 89501\n"
    "m 5\nabc n smi* * s tx * z 92101\nm 6\nxyz n jones * s ca * z 75201\n"
    "m 4\nabc n green anna s nv *\n";

std::string io_message(const std::string& path, const std::string& label, int code)
{
    return "IO ERROR - TERMINATING!\nOn file:<" + path + "> Operation:<" + label +
           ">\n error code " + std::to_string(code) + " (" + std::strerror(code) + ")\n";
}

// A 48-byte index header with the numbers as texts in their fields.
std::string index_header(const std::string& bytesperkey, const std::string& numkeys,
                         const std::string& keylen)
{
    std::string header(48, '\0');
    header.replace(0, 7, "damaged");
    header.replace(16, bytesperkey.size(), bytesperkey);
    header.replace(24, numkeys.size(), numkeys);
    header.replace(32, keylen.size(), keylen);
    return header.substr(0, 48);
}

// An index whose one block holds the whole data file: every search reads it
// from its first line, so what a test shows does not hang on the keys.
std::string whole_file_index(int keylen)
{
    return index_header("1000000", "2", std::to_string(keylen)) +
           std::string(static_cast<std::size_t>(2 * keylen), '\xff');
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

class Damaged : public testing::Test {
protected:
    void SetUp() override
    {
        build_database(folder, "c/callbk", records);
        options.env = {"KAV_DRIVE_C=" + folder.path() + "/c", "KAVDRV=C"};
        options.args = {"-"};
    }

    std::string path(const std::string& name) const { return folder.path() + "/c/callbk/" + name; }
    std::string read(const std::string& name) const { return folder.read("c/callbk/" + name); }
    void put(const std::string& name, const std::string& content)
    {
        std::filesystem::remove_all(path(name));
        folder.write("c/callbk/" + name, content);
    }

    run_result run(const std::string& input)
    {
        run_options o = options;
        o.input = input;
        return run_kav(o);
    }

    temp_folder folder;
    run_options options;
};

// Windows has no FIFO in its file system.
#if !defined(_WIN32)
// A FIFO opens, but a search cannot position it. The test holds the FIFO
// open for writing, so that kav's open does not wait for a writer.
TEST_F(Damaged, DataFileThatCannotBePositioned)
{
    std::filesystem::remove(path("callbkz.dat"));
    ASSERT_EQ(mkfifo(path("callbkz.dat").c_str(), 0600), 0);
    int writer = open(path("callbkz.dat").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    run_result r = run("w1abc\nz 89501\nw1abc\n");
    close(writer);
    EXPECT_EQ(r.out.substr(0, located.size()), located);
    EXPECT_NE(r.out.find("W1ABC"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, io_message("C:\\callbk\\callbkz.dat", "Seeking to start position", ESPIPE));
    EXPECT_EQ(r.status, 1);
}
#endif

TEST_F(Damaged, FolderInPlaceOfADataFile)
{
    std::filesystem::remove(path("callbkn.dat"));
    std::filesystem::create_directories(path("callbkn.dat"));
    run_result r = run("w1abc\n");
    EXPECT_EQ(r.out, located);
    EXPECT_EQ(r.err, io_message("C:\\callbk\\callbkn.dat", "Opening Data file", EISDIR));
    EXPECT_EQ(r.status, 1);
}

// A data file that ends before its index's last block is refused when it
// is opened, before any command: cut in half, cut to a few bytes, emptied.
// Cut inside its last block it still starts, and so does the index of a
// one-block file, whose second key lies past the file's end.
TEST_F(Damaged, DataFileCutShortIsFatalAtStartUp)
{
    build_database(folder, "c/callbk", records, {"--bytes-per-key", "40"});
    for (const char* name : {"callbkc.dat", "callbkn.dat", "callbks.dat", "callbkz.dat"}) {
        const std::string whole = read(name);
        std::string index = read(std::string(name).replace(8, 3, "idx"));
        long numkeys = std::stol(index.substr(24, 8));
        ASSERT_GT(numkeys, 2) << name;
        const long needed = (numkeys - 1) * 40;
        for (std::size_t size : {whole.size() / 2, std::size_t{100}, std::size_t{0},
                                 static_cast<std::size_t>(needed - 1)}) {
            put(name, whole.substr(0, size));
            run_result r = run("w1abc\n");
            EXPECT_EQ(r.out, located) << name << " " << size;
            EXPECT_EQ(r.err, "ERROR! Data file <C:\\callbk\\" + std::string(name) + "> is cut short - " +
                                 std::to_string(size) + " bytes, its index needs at least " +
                                 std::to_string(needed) + " - Terminating.\n")
                << name << " " << size;
            EXPECT_EQ(r.status, 1) << name << " " << size;
        }
        put(name, whole.substr(0, static_cast<std::size_t>(needed)));
        run_result r = run("");
        EXPECT_EQ(r.out, located) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.status, 0) << name;
        put(name, whole);
    }

    build_database(folder, "c/callbk", records);
    ASSERT_LT(read("callbkc.dat").size(), 4096u);
    run_result r = run("m 5\nw1abc\n");
    EXPECT_EQ(r.out, located + raw_layout + "W1ABC,SMITH,,JOHN,Q,50100,94100,,12 MAIN ST,RENO,NV,89502,G,KA1ABC,A\n");
    EXPECT_EQ(r.status, 0);
    put("callbkc.dat", "");
    r = run("w1abc\n");
    EXPECT_EQ(r.err, "ERROR! Data file <C:\\callbk\\callbkc.dat> is cut short - 0 bytes, its index "
                     "needs at least 1 - Terminating.\n");
    EXPECT_EQ(r.status, 1);
}

// The key table is read in chunks of 32767 bytes; a file that ends inside
// the second one is a short read of that chunk, and one that ends right at
// the chunk's start is an I/O error.
TEST_F(Damaged, KeyTableCutInsideItsSecondChunk)
{
    std::string table = index_header("64", "8000", "5") + std::string(40000, '9');
    put("callbkz.idx", table.substr(0, 48 + 32767 + 100));
    run_result r = run("");
    EXPECT_EQ(r.out, located);
    EXPECT_EQ(r.err, "IO ERROR - TERMINATING! Short read on file C:\\callbk\\callbkz.idx - "
                     "Reading Index - wanted 7233 got 100\n");
    EXPECT_EQ(r.status, 1);

    put("callbkz.idx", table.substr(0, 48 + 32767));
    r = run("");
    EXPECT_EQ(r.out, located);
    EXPECT_EQ(r.err.rfind("IO ERROR - TERMINATING!\nOn file:<C:\\callbk\\callbkz.idx> "
                          "Operation:<Reading Index>\n error code ", 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);
}

// The key tables are taken from the index files as kav searches them. An
// index cut short while kav runs ends it with the I/O error of its reading
// at the next search that needs the lost bytes, not with a signal; what was
// listed before stays listed. The shell feeds kav a lookup, waits for its
// record, empties the callsign index and feeds it the next one.
TEST_F(Damaged, IndexCutShortWhileKavRuns)
{
    SKIP_ON_WINDOWS("runs /bin/sh; Windows cuts no file short while it is mapped");
    const std::string script =
        "cd \"$1\" && mkfifo in || exit 3\n"
        "\"$2\" - <in >out 2>err & kav=$!\n"
        "exec 3>in\n"
        "echo 'm 5' >&3; echo w1abc >&3\n"
        "i=0; until grep -q W1ABC out || [ $i -ge 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
        ": >\"$3\"\n"
        "echo w1abc >&3; echo k1abc >&3\n"
        "exec 3>&-\n"
        "wait $kav; echo $? >status\n";
    run_options o;
    o.env = options.env;
    o.args = {"-c", script, "sh", folder.path(), KAV_BINARY, path("callbkc.idx")};
    run_result shell = run_program("/bin/sh", o);
    ASSERT_EQ(shell.status, 0) << shell.err;
    EXPECT_EQ(folder.read("out"), located + raw_layout + "W1ABC,SMITH,,JOHN,Q,50100,94100,,12 MAIN ST,RENO,NV,89502,G,KA1ABC,A\n");
    EXPECT_EQ(folder.read("err"), io_message("C:\\callbk\\callbkc.idx", "Reading Index", EIO));
    EXPECT_EQ(folder.read("status"), "1\n");
}

// A line longer than the line buffer arrives as pieces of 255 characters,
// each a line of its own: the first is the record (its tail cut off, and no
// line feed behind it), the others are lines that match nothing.
TEST_F(Damaged, LineLongerThanTheLineBuffer)
{
    const std::string x(300, 'X');
    put("callbkc.dat", "W 1AAA,ALPHA,,AL,,,,,,,,,,,\n"
                       "W 1ABC,LONG,," + x + ",END,,,,,,,,,\n"
                       "W 1ABD,NEXT,,NED,,,,,,,,,,,\n");
    put("callbkc.idx", whole_file_index(6));
    run_result r = run("m 5\nw1abc\nw1abd\nabc\n");
    const std::string first_piece = "W1ABC,LONG,," + std::string(242, 'X');
    EXPECT_EQ(r.out, located + raw_layout + first_piece + "W1ABD,NEXT,,NED,,,,,,,,,,,\n" + first_piece);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A field longer than the 127 characters that a matcher copies is compared
// by those 127; a name is cut to 31 characters before it is compared, so a
// longer name typed whole is not found, while its prefix is. The layouts
// cut the composed name to its 127 characters of room.
TEST_F(Damaged, FieldsLongerThanTheMatchersRoom)
{
    const std::string long_name(150, 'L');
    put("callbkn.dat", "W 1AAA,ADAMS,,AL,,,,,1 A ST,RENO,NV,89501,E,,\n"
                       "W 1LNG," + long_name + ",,JO,,,,,2 B ST,RENO,NV,89501,E,,\n"
                       "W 1ZZZ,ZED,,ZOE,,,,,3 C ST,RENO,NV,89501,E,,\n");
    put("callbkn.idx", whole_file_index(16));
    run_result r = run("m 6\nn lll* jo\nn " + long_name + " jo\nn\n" + long_name + "\njo\n");
    const std::string not_found = "\n   No record contains the name '" + std::string(31, 'L') + " JO'\n";
    EXPECT_EQ(r.out, located + book_layout + " W1LNG E JO " + std::string(124, 'L') +
                         ", 2 B ST, RENO, NV 89501\n" + not_found + "*** Name Search ***\n" +
                         "\nInput Last Name, or ENTER to cancel: " +
                         "\nInput First Name, or ENTER for all first names: " + not_found);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The same for a city and a zip code: the state search compares the city's
// first 127 characters and cuts a typed city to 99, the zip search compares
// five characters; the address line is cut to its room.
TEST_F(Damaged, LongCityAndZipFields)
{
    const std::string long_city(150, 'C');
    const std::string long_zip = "89501" + std::string(150, '9');
    put("callbks.dat", "W 1LNG,LONG,,LU,,,,,2 B ST," + long_city + ",NV,89501,E,,\n"
                       "W 1AAA,ADAMS,,AL,,,,,1 A ST,RENO,NV,89501,E,,\n"
                       "W 1ZZZ,ZED,,ZOE,,,,,3 C ST,DALLAS,TX,75201,E,,\n");
    put("callbks.idx", whole_file_index(8));
    put("callbkz.dat", "W 1LNG,LONG,,LU,,,,,2 B ST,RENO,NV," + long_zip + ",E,,\n");
    put("callbkz.idx", whole_file_index(5));
    run_result r = run("m 6\ns nv ccc*\ns nv " + long_city + "\nz 89501\n");
    EXPECT_EQ(r.out, located + book_layout + " W1LNG E LU LONG, 2 B ST, " + std::string(127, 'C') +
                         "\n" + "\n   No record contains 'NV " + std::string(99, 'C') + "'\n" +
                         " W1LNG E LU LONG, 2 B ST, RENO, NV " + long_zip.substr(0, 118) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The index is read as the bytes it holds: carriage returns, line feeds and
// Ctrl-Z bytes in a key table are key bytes, not line ends or an end of file.
TEST_F(Damaged, IndexKeysAreRawBytes)
{
    put("callbkz.idx", index_header("1000000", "2", "5") + "\r\n\x1a\r\n" + std::string(5, '\xff'));
    run_result r = run("m 6\nz 89501\n");
    EXPECT_EQ(r.out, located + book_layout + " W1AAA E AL ADAMS, 1 A ST, RENO, NV 89501\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A NUL byte ends the line's text where it stands: a line that begins with
// one is empty and read over, one later in the line cuts the record there.
// Bytes above 127 are characters like any other.
TEST_F(Damaged, NulBytesAndBytesAbove127)
{
    const std::string nul(1, '\0');
    const std::string muller_line =
        "W 1ABD,M\xDCLLER,,J\xD6RG,,,,,\xC4RGERSTR 1,BERLIN,BE,10115,E,,\n";
    put("callbkc.dat", nul + "W 1AAA,ADAMS,,AL,,,,,1 A ST,RENO,NV,89501,E,,\n" +
                           "W 1ABC,SMITH,,JOHN,,,,,1 A ST" + nul + ",RENO,NV,89501,E,,\n" + muller_line);
    put("callbkc.idx", whole_file_index(6));
    put("callbkn.dat", muller_line);
    put("callbkn.idx", whole_file_index(16));
    run_result r = run("m 6\nw1aaa\nw1abc\nabc\nabd\nn m\xdcller j\nn m\xfcller j\xf6\nm 5\nw1abc\n");
    const std::string smith = " W1ABC   JOHN SMITH, 1 A ST, ,  \n";
    const std::string muller = " W1ABD E J\xD6RG M\xDCLLER, \xC4RGERSTR 1, BERLIN, BE 10115\n";
    EXPECT_EQ(r.out, located + book_layout + "\nNo record for callsign 'W1AAA'\n" + smith + smith +
                         muller + muller + "\n   No record contains the name 'M\xFCLLER J\xF6'\n" +
                         raw_layout + "W1ABC,SMITH,,JOHN,,,,,1 A ST");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Lines out of order: the scan forgives one line that sorts past the
// request, so a record behind two such lines is not found.
TEST_F(Damaged, DataLinesOutOfOrder)
{
    put("callbkc.dat", "W 1ABE,EVANS,,EVE,,,,,5 E ST,RENO,NV,89501,E,,\n"
                       "W 1ABD,DAVIS,,DAN,,,,,4 D ST,RENO,NV,89501,E,,\n"
                       "W 1ABC,CLARK,,CAL,,,,,3 C ST,RENO,NV,89501,E,,\n");
    put("callbkc.idx", whole_file_index(6));
    run_result r = run("m 6\nw1abe\nw1abd\nw1abc\n");
    EXPECT_EQ(r.out, located + book_layout + " W1ABE E EVE EVANS, 5 E ST, RENO, NV 89501\n" +
                         " W1ABD E DAN DAVIS, 4 D ST, RENO, NV 89501\n" +
                         "\nNo record for callsign 'W1ABC'\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Whatever order the lines of a data file are in, every lookup ends with a
// listing or a miss message.
TEST_F(Damaged, ShuffledDataFilesEndEverySearch)
{
    std::mt19937 random(5);
    for (const char* name : {"callbkc.dat", "callbkn.dat", "callbks.dat", "callbkz.dat"}) {
        std::vector<std::string> lines = lines_of(read(name));
        std::shuffle(lines.begin(), lines.end(), random);
        std::string shuffled;
        for (auto& l : lines)
            shuffled += l;
        put(name, shuffled);
    }
    run_result r = run(every_search);
    EXPECT_EQ(r.out.substr(0, located.size()), located);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Index keys out of order put a search in the wrong block: it scans on from
// there and ends at the file's end or past the run, with a listing or a
// miss message.
TEST_F(Damaged, IndexKeysOutOfOrder)
{
    build_database(folder, "c/callbk", records, {"--bytes-per-key", "40"});
    for (auto [name, keylen] : {std::pair{"callbkc.idx", 6}, {"callbkn.idx", 16}, {"callbks.idx", 8},
                                {"callbkz.idx", 5}}) {
        std::string index = read(name);
        std::vector<std::string> keys;
        for (std::size_t at = 48; at + static_cast<std::size_t>(keylen) <= index.size(); at += static_cast<std::size_t>(keylen))
            keys.push_back(index.substr(at, static_cast<std::size_t>(keylen)));
        ASSERT_GE(keys.size(), 4u) << name;
        std::reverse(keys.begin(), keys.end());
        std::string reversed = index.substr(0, 48);
        for (auto& k : keys)
            reversed += k;
        put(name, reversed);
    }
    run_result r = run(every_search);
    EXPECT_EQ(r.out.substr(0, located.size()), located);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // Keys that all name the first record send every search for a later
    // one to the last block: what lies before that block is not found.
    std::string c_index = read("callbkc.idx");
    std::string first_key = read("callbkc.dat").substr(0, 6);
    std::string same = c_index.substr(0, 48);
    for (std::size_t at = 48; at < c_index.size(); at += 6)
        same += first_key;
    put("callbkc.idx", same);
    r = run("m 6\nw1aaa\nw1abc\n");
    EXPECT_EQ(r.out, located + book_layout + " W1AAA E AL ADAMS, 1 A ST, RENO, NV 89501\n" +
                         "\nNo record for callsign 'W1ABC'\n");
    EXPECT_EQ(r.status, 0);
}

// A last line without its line feed is read whole; cut inside a record, its
// missing fields are empty. Cut below 20 characters it is, by its length, a
// redirect record to the text after its first comma.
TEST_F(Damaged, CutLastLine)
{
    const std::string last = "K 6ZZZ,ZED,,ZOE,,,,,3 C ST,SAN DIEGO,CA,92101,T,,\n";
    std::string data = read("callbkc.dat");
    ASSERT_EQ(data.substr(data.size() - last.size()), last);
    std::string before = data.substr(0, data.size() - last.size());
    put("callbkc.dat", data.substr(0, data.size() - 1));
    run_result r = run("m 5\nk6zzz\n");
    EXPECT_EQ(r.out, located + raw_layout + "K6ZZZ,ZED,,ZOE,,,,,3 C ST,SAN DIEGO,CA,92101,T,,");
    EXPECT_EQ(r.status, 0);

    put("callbkc.dat", before + "K 6ZZZ,ZED,,ZOE,,,,,3 C ST,SAN");
    r = run("m 6\nk6zzz\n");
    EXPECT_EQ(r.out, located + book_layout + " K6ZZZ   ZOE ZED, 3 C ST, SAN,  \n");
    EXPECT_EQ(r.status, 0);

    put("callbkc.dat", before + "K 6ZZZ,ZED,,ZO");
    r = run("m 6\nk6zzz\nzzz\n");
    EXPECT_EQ(r.out, located + book_layout + "\nNo record for callsign 'ZED,,ZO'\n" +
                         " K6ZZZ   is now ZED\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// CR LF line ends, and a Ctrl-Z after the last line, read as the same
// database: every search lists the same records in every layout.
TEST_F(Damaged, CrLfAndTrailingCtrlZReadAsThePlainFiles)
{
    build_database(folder, "c/callbk", records, {"--bytes-per-key", "40"});
    run_result plain = run(every_search);
    ASSERT_EQ(plain.status, 0);
    ASSERT_NE(plain.out.find("JOHN Q. SMITH"), std::string::npos) << plain.out;
    ASSERT_NE(plain.out.find("ZOE ZED"), std::string::npos) << plain.out;

    build_database(folder, "c/callbk", records, {"--bytes-per-key", "40", "--crlf"});
    ASSERT_NE(read("callbkc.dat").find("\r\n"), std::string::npos);
    run_result crlf = run(every_search);
    EXPECT_EQ(crlf.out, plain.out);
    EXPECT_EQ(crlf.err, "");
    EXPECT_EQ(crlf.status, 0);

    for (const char* name : {"callbkc.dat", "callbkn.dat", "callbks.dat", "callbkz.dat"})
        put(name, read(name) + "\x1a");
    run_result ctrl_z = run(every_search);
    EXPECT_EQ(ctrl_z.out, plain.out);
    EXPECT_EQ(ctrl_z.err, "");
    EXPECT_EQ(ctrl_z.status, 0);
}

// A Ctrl-Z that is not the file's last byte is a character of its line;
// one right behind a cut last line still ends the file.
TEST_F(Damaged, CtrlZInsideTheFile)
{
    put("callbkc.dat", "W 1ABC,SM\x1aITH,,JOHN,,,,,1 A ST,RENO,NV,89501,E,,\n"
                       "W 1ABD,DAVIS,,DAN,,,,,4 D ST,RENO,NV,89501,E,,\x1a");
    put("callbkc.idx", whole_file_index(6));
    run_result r = run("m 5\nabc\nabd\n");
    EXPECT_EQ(r.out, located + raw_layout + "W1ABC,SM\x1aITH,,JOHN,,,,,1 A ST,RENO,NV,89501,E,,\n" +
                         "W1ABD,DAVIS,,DAN,,,,,4 D ST,RENO,NV,89501,E,,");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
