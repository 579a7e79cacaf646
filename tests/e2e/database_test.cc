// The database layer from outside: where the drive probe looks and what it
// says when it finds nothing, and every fatal report of a damaged database
// provoked on real files.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "host_support.h"

namespace {

const std::string w1abc = "W1ABC,SMITH,,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n";
const std::string k2abc = "K2ABC,JONES,,MARY,,50101,94100,,1 OAK RD,DALLAS,TX,75201,G,,\n";
const std::string k2xyz = "K2XYZ,GREEN,,ANNA,,30101,91010,,5 PINE ST,RENO,NV,89502,A,,\n";
const std::string records = w1abc + k2abc + k2xyz;

const std::string not_found =
    "ERROR! Cannot find data files.\n Please insert data CDROM or specify path on command line.\n";
// The line after it, by what KAVPATH held (this build's kav lies on no
// test drive, so no installed folder is named on POSIX hosts).
const std::string tried_default =
    " Tried \\callbk\\callbkc.idx on drives C to Z; name the folder of a database whole in "
    "KAVPATH, as KAVPATH=/srv/callbook.\n";

std::string io_message(const std::string& path, const std::string& label, int code)
{
    return "IO ERROR - TERMINATING!\nOn file:<" + path + "> Operation:<" + label +
           ">\n error code " + std::to_string(code) + " (" + std::strerror(code) + ")\n";
}

// The start of an I/O error whose error number is whatever the host last
// recorded (a read that ends early sets none).
std::string io_message_start(const std::string& path, const std::string& label)
{
    return "IO ERROR - TERMINATING!\nOn file:<" + path + "> Operation:<" + label + ">\n error code ";
}

// A 48-byte index header with the numbers as texts in their fields.
std::string index_header(const std::string& bytesperkey, const std::string& numkeys,
                         const std::string& keylen)
{
    std::string header(48, '\0');
    header.replace(0, 4, "TEST");
    header.replace(16, bytesperkey.size(), bytesperkey);
    header.replace(24, numkeys.size(), numkeys);
    header.replace(32, keylen.size(), keylen);
    return header.substr(0, 48);
}

// Every drive C to Z is a folder of its own under the test's folder, so the
// probe never looks at the host's own places.
class Database : public testing::Test {
protected:
    void SetUp() override
    {
        for (char letter = 'C'; letter <= 'Z'; ++letter) {
            std::string name(1, static_cast<char>(letter - 'A' + 'a'));
            folder.write(name + "/.keep", "");
            options.env.push_back(std::string("KAV_DRIVE_") + letter + "=" + drive(letter));
        }
        options.args = {"-"};
    }

    std::string drive(char letter) const
    {
        return folder.path() + "/" + static_cast<char>(letter - 'A' + 'a');
    }

    // The callbook database in callbk on a drive.
    void put_database(char letter)
    {
        build_database(folder, std::string(1, static_cast<char>(letter - 'A' + 'a')) + "/callbk",
                       records);
    }

    std::string file(char letter, const std::string& name) const
    {
        return drive(letter) + "/callbk/" + name;
    }

    void replace(char letter, const std::string& name, const std::string& content)
    {
        std::filesystem::remove_all(file(letter, name));
        folder.write(std::string(1, static_cast<char>(letter - 'A' + 'a')) + "/callbk/" + name,
                     content);
    }

    run_result run(const std::vector<std::string>& extra_env = {})
    {
        run_options o = options;
        o.env.insert(o.env.end(), extra_env.begin(), extra_env.end());
        return run_kav(o);
    }

    temp_folder folder;
    run_options options;
};

TEST_F(Database, ProbeTakesTheFirstDriveFromC)
{
    put_database('E');
    run_result r = run();
    EXPECT_EQ(r.out, "\nDatabase located in E:\\callbk\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // With a database on D as well, D comes first. A directory in the
    // probe file's place on C is no database.
    put_database('D');
    std::filesystem::create_directories(file('C', "callbkc.idx"));
    r = run();
    EXPECT_EQ(r.out, "\nDatabase located in D:\\callbk\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Database, KavdrvNamesTheOneDriveTried)
{
    put_database('D');
    run_result r = run({"KAVDRV=d"});
    EXPECT_EQ(r.out, "\nDatabase located in d:\\callbk\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // Only the first character counts.
    r = run({"KAVDRV=Dxyz"});
    EXPECT_EQ(r.out, "\nDatabase located in D:\\callbk\n");

    // Empty is as if unset: every drive is tried.
    r = run({"KAVDRV="});
    EXPECT_EQ(r.out, "\nDatabase located in D:\\callbk\n");
    EXPECT_EQ(r.status, 0);

    r = run({"KAVDRV=E"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR! Cannot find data file <E:\\callbk\\callbkc.idx>\n");
    EXPECT_EQ(r.status, 2);
}

// The folder of kav.exe is tried on Windows, and named among the places
// tried: left out here, where only the rest of the line is compared.
std::string without_installed_folder(std::string message)
{
#if defined(_WIN32)
    std::string drives = " on drives C to Z";
    std::size_t start = message.find(drives);
    if (start != std::string::npos && message.compare(start + drives.size(), 5, " and ") == 0) {
        start += drives.size();
        message.erase(start, message.find("; ", start) - start);
    }
#endif
    return message;
}

TEST_F(Database, NoDatabaseAnywhere)
{
    run_result r = run();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(without_installed_folder(r.err), not_found + tried_default);
    EXPECT_EQ(r.status, 2);

    // A path with a drive letter in it is taken as a directory of drive C
    // and never opens; the line after the message tells the way that works.
    put_database('E');
    r = run({"KAVPATH=E:\\callbk"});
    EXPECT_EQ(r.err, not_found +
                         " Tried \\E:\\callbk\\callbkc.idx on drives C to Z; KAVPATH holds no "
                         "drive: for E:\\callbk set KAVDRV=E and KAVPATH=callbk.\n");
    EXPECT_EQ(r.status, 2);
    r = run({"KAVDRV=E", "KAVPATH=callbk"});
    EXPECT_EQ(r.out, "\nDatabase located in E:\\callbk\n");

    r = run({"KAVPATH=nowhere/db"});
    EXPECT_EQ(r.err, not_found +
                         " Tried \\nowhere/db\\callbkc.idx on drives C to Z; KAVPATH is read from "
                         "the root of each drive: give the folder whole, as KAVPATH=/srv/callbook.\n");
    EXPECT_EQ(r.status, 2);

    // A folder given whole that holds no database is told so, not told to
    // be given whole.
    for (const char* whole : {"KAVPATH=/nowhere/db", "KAVPATH=\\nowhere\\db"}) {
        r = run({whole});
        EXPECT_EQ(r.err, not_found + " Tried \\" + std::string(whole + 8) +
                             "\\callbkc.idx on drives C to Z; the folder that KAVPATH names "
                             "holds no database on any of them (kavbuild -o DIR makes one).\n");
        EXPECT_EQ(r.status, 2);
    }
}

// An installed tree, wherever it lies: with KAVPATH unset and no drive
// holding a database, kav takes share/kav beside the folder of its program,
// and looks for the help file and kav.ini there as well.
TEST_F(Database, InstalledTreeFindsItsDatabaseHelpAndStartupFile)
{
    SKIP_ON_WINDOWS("share/kav beside the program's folder; kav.exe has its own test");
    std::filesystem::create_directories(drive('C') + "/opt/kav/bin");
    std::string program = drive('C') + "/opt/kav/bin/kav";
    std::filesystem::copy_file(KAV_BINARY, program);
    build_database(folder, "c/opt/kav/share/kav", records);
    folder.write("c/opt/kav/share/kav/kavhelp.txt", "The installed help.\n");
    folder.write("c/opt/kav/share/kav/kav.ini", "m 6\n");
    run_options o = options;
    o.directory = drive('D');
    o.input = "?\nk2xyz\n";
    run_result r = run_program(program, o);
    EXPECT_EQ(r.out, "\nDatabase located in C:\\/opt/kav/share/kav\n"
                     "Using book format at 22 records/page\n"
                     "The installed help.\n"
                     " K2XYZ A ANNA GREEN, 5 PINE ST, RENO, NV 89502\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A drive named is the one candidate: one that holds nothing is told
    // so, and the installed sample is not taken in its place.
    o.env.push_back("KAVDRV=E");
    r = run_program(program, o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR! Cannot find data file <E:\\callbk\\callbkc.idx>\n");
    EXPECT_EQ(r.status, 2);
    o.env.pop_back();

    // KAVPATH names the one place of all three; a wrong one is told where
    // the installed sample lies.
    folder.write("c/mydb/kavhelp.txt", "");
    o.env.push_back("KAVPATH=mydb");
    r = run_program(program, o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, not_found +
                         " Tried \\mydb\\callbkc.idx on drives C to Z; KAVPATH is read from the root "
                         "of each drive: give the folder whole, as KAVPATH=/srv/callbook, or unset "
                         "KAVPATH for the sample database in C:\\/opt/kav/share/kav.\n");
    EXPECT_EQ(r.status, 2);

    // Nothing there either: the folder is named among the places tried.
    std::filesystem::remove(drive('C') + "/opt/kav/share/kav/callbkc.idx");
    o.env.pop_back();
    r = run_program(program, o);
    EXPECT_EQ(r.err, not_found +
                         " Tried \\callbk\\callbkc.idx on drives C to Z and "
                         "C:\\/opt/kav/share/kav\\callbkc.idx; name the folder of a database whole "
                         "in KAVPATH, as KAVPATH=/srv/callbook.\n");
    EXPECT_EQ(r.status, 2);

    // A database of the user's own with no help file beside it: the help
    // file installed with kav is shown, on the drive found and on the one
    // named.
    build_database(folder, "e/callbk", records);
    o.input = "?\n";
    run_options on_e = o;
    on_e.env.push_back("KAVDRV=E");
    for (const run_options& run_with : {o, on_e}) {
        r = run_program(program, run_with);
        EXPECT_EQ(r.out, "\nDatabase located in E:\\callbk\nThe installed help.\n");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Database, KavpathIsTheDirectoryOnEveryDrive)
{
    build_database(folder, "e/cd/2024/callbook", records);
    run_result r = run({"KAVPATH=cd\\2024\\callbook"});
    EXPECT_EQ(r.out, "\nDatabase located in E:\\cd\\2024\\callbook\n");
    EXPECT_EQ(r.status, 0);

    // An absolute host path on drive C, however long.
    std::string deep = "c/" + std::string(120, 'x') + "/callbook";
    build_database(folder, deep, records);
    std::string host = drive('C') + "/" + std::string(120, 'x') + "/callbook";
    r = run({"KAVPATH=" + host.substr(drive('C').size())});
    EXPECT_EQ(r.out, "\nDatabase located in C:\\" + host.substr(drive('C').size()) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Database, LookupFindsRecordsOnTheDriveFound)
{
    put_database('F');
    options.args = {"W1ABC"};
    run_result with_many_keys = run();
    EXPECT_EQ(with_many_keys.status, 0);
    EXPECT_NE(with_many_keys.out.find("W1ABC"), std::string::npos) << with_many_keys.out;
    EXPECT_EQ(with_many_keys.out.find("K2ABC"), std::string::npos) << with_many_keys.out;

    // An index of a single key is searched from the start of its file.
    std::string key = folder.read("f/callbk/callbkc.idx").substr(48, 6);
    replace('F', "callbkc.idx", index_header("64", "1", "6") + key);
    run_result with_one_key = run();
    EXPECT_EQ(with_one_key.out, with_many_keys.out);
    EXPECT_EQ(with_one_key.status, 0);
}

TEST_F(Database, MissingFileAfterTheProbe)
{
    put_database('C');
    std::filesystem::remove(file('C', "callbkn.idx"));
    run_result r = run();
    EXPECT_EQ(r.out, "\nDatabase located in C:\\callbk\n");
    EXPECT_EQ(r.err, io_message("C:\\callbk\\callbkn.idx", "Opening Index file", ENOENT));
    EXPECT_EQ(r.status, 1);

    put_database('C');
    std::filesystem::remove(file('C', "callbks.dat"));
    r = run();
    EXPECT_EQ(r.err, io_message("C:\\callbk\\callbks.dat", "Opening Data file", ENOENT));
    EXPECT_EQ(r.status, 1);

    // A folder where an index should be.
    put_database('C');
    std::filesystem::remove(file('C', "callbkz.idx"));
    std::filesystem::create_directories(file('C', "callbkz.idx"));
    r = run();
    EXPECT_EQ(r.out, "\nDatabase located in C:\\callbk\n");
    EXPECT_EQ(r.err, io_message("C:\\callbk\\callbkz.idx", "Opening Index file", EISDIR));
    EXPECT_EQ(r.status, 1);
}

TEST_F(Database, DamagedIndexFiles)
{
    put_database('C');
    std::string good = folder.read("c/callbk/callbks.idx");

    // Shorter than its header.
    replace('C', "callbks.idx", good.substr(0, 47));
    run_result r = run();
    EXPECT_EQ(r.out, "\nDatabase located in C:\\callbk\n");
    EXPECT_EQ(r.err.rfind(io_message_start("C:\\callbk\\callbks.idx", "Reading Index File Header"), 0), 0u)
        << r.err;
    EXPECT_EQ(r.status, 1);

    // A header and no keys: the first read of the table brings nothing.
    replace('C', "callbks.idx", good.substr(0, 48));
    r = run();
    EXPECT_EQ(r.err.rfind(io_message_start("C:\\callbk\\callbks.idx", "Reading Index"), 0), 0u) << r.err;
    EXPECT_EQ(r.status, 1);

    // Part of the table: the read brings fewer bytes than asked for.
    replace('C', "callbks.idx", index_header("64", "3", "8") + std::string(20, 'K'));
    r = run();
    EXPECT_EQ(r.err, "IO ERROR - TERMINATING! Short read on file C:\\callbk\\callbks.idx - Reading Index"
                     " - wanted 24 got 20\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Database, IndexesThatCannotBeSearchedAreRefused)
{
    put_database('C');
    struct {
        const char* bytesperkey;
        const char* numkeys;
        const char* keylen;
        const char* shown;
    } cases[] = {
        {"64", "2", "21", "bytesperkey:64 numkeys:2 keylen:21"},
        {"64", "2", "0", "bytesperkey:64 numkeys:2 keylen:0"},
        {"64", "0", "5", "bytesperkey:64 numkeys:0 keylen:5"},
        {"0", "2", "5", "bytesperkey:0 numkeys:2 keylen:5"},
        {"9999999", "216", "5", "bytesperkey:9999999 numkeys:216 keylen:5"},
    };
    for (auto& c : cases) {
        replace('C', "callbkz.idx", index_header(c.bytesperkey, c.numkeys, c.keylen) + std::string(4000, 'k'));
        run_result r = run();
        EXPECT_EQ(r.out, "\nDatabase located in C:\\callbk\n");
        EXPECT_EQ(r.err, std::string("ERROR! Cannot search index file <C:\\callbk\\callbkz.idx> - ") +
                             c.shown + " - Terminating.\n");
        EXPECT_EQ(r.status, 1);
    }
}

}  // namespace
