// What only the Windows build does: drive letters that are real drives, a
// database found by the probe on a second drive, Windows text in output
// files and on the printer file, and the printer error where there is no
// printer. A second drive is only there when the test run defines one: the
// check maps a letter onto a scratch folder and names it in
// KAV_TEST_SECOND_DRIVE.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/zip_run.h"

namespace {

const std::string prompt = "KAV! [? for help] -> ";

// kav run one-shot from folder/work with a database in folder/callbk,
// reached through its real drive letter and path.
class RealDrive : public testing::Test {
protected:
    void SetUp() override
    {
        build_database(folder, "callbk", zip_records(1, 2));
        folder.write("work/.keep", "");
        path_on_drive = folder.path().substr(2) + "\\callbk";
        options.env = {std::string("KAVDRV=") + folder.path()[0], "KAVPATH=" + path_on_drive};
        options.directory = folder.path() + "\\work";
    }
    std::string located() const
    {
        return "\nDatabase located in " + folder.path().substr(0, 1) + ":\\" + path_on_drive + "\n";
    }

    temp_folder folder;
    run_options options;
    std::string path_on_drive;   // \users\...\callbk
};

TEST_F(RealDrive, DatabaseByItsDriveAndPath)
{
    options.args = {"W1AAB"};
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, located() + zip_screen(1, 1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(RealDrive, OutputFileByItsFullPathIsWindowsText)
{
    std::string out = folder.path() + "\\LISTS\\OUT.TXT";
    std::filesystem::create_directories(folder.path() + "\\LISTS");
    options.input = "m 2 " + out + "\nz 89501\nq\n";
    options.args = {"-"};
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, located() + "Output will be saved in file [" + out + "].\n");
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (char c : zip_screen(1, 2)) {
        if (c == '\n')
            expected += '\r';
        expected += c;
    }
    EXPECT_EQ(folder.read("LISTS\\OUT.TXT"), expected);
}

TEST_F(RealDrive, CommandListWithCrLfAndCtrlZReadsAsThePlainOne)
{
    options.args = {"-"};
    options.input = "w1aab\r\nw1aac\r\nq\r\n\x1a";
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, located() + zip_screen(1, 2));
    EXPECT_EQ(r.status, 0);
}

TEST_F(RealDrive, KavprnFileGetsWindowsText)
{
    std::string device = folder.path() + "\\printer.out";
    options.env.push_back("KAVPRN=" + device);
    options.args = {"M", "1", "W1AAB"};
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, located() + zip_screen(1, 1));
    std::string expected;
    for (char c : zip_screen(1, 1)) {
        if (c == '\n')
            expected += '\r';
        expected += c;
    }
    EXPECT_EQ(folder.read("printer.out"), expected);
}

// KAVPRN is a path like any other: from the root without a drive it is on
// drive C (here rooted at the scratch folder), and the drive's folders
// are found as in an output file's name.
TEST(PrinterFile, RootedKavprnIsOnDriveC)
{
    temp_folder folder;
    build_database(folder, "callbk", zip_records(1, 2));
    folder.write("spool/.keep", "");
    run_options options;
    options.env = {"KAV_DRIVE_C=" + folder.path(), "KAVDRV=C", "KAVPATH=callbk",
                   "KAVPRN=\\spool\\printer.out"};
    options.directory = folder.path();
    options.args = {"M", "1", "W1AAB"};
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, "\nDatabase located in C:\\callbk\n" + zip_screen(1, 1));
    EXPECT_EQ(r.err, "");
    std::string expected;
    for (char c : zip_screen(1, 1)) {
        if (c == '\n')
            expected += '\r';
        expected += c;
    }
    EXPECT_EQ(folder.read("spool\\printer.out"), expected);
}

// kav.exe started from another folder takes the database beside it when
// no drive holds one and none is named, and the help file and kav.ini
// beside it too.
TEST(InstalledFolder, KavExeFromAnotherFolderFindsItsDatabaseHelpAndStartupFile)
{
    temp_folder folder;
    build_database(folder, "kav", zip_records(1, 2));
    folder.write("kav\\kavhelp.txt", "The help beside kav.exe.\n");
    folder.write("kav\\kav.ini", "m 5\n");
    folder.write("work\\.keep", "");
    std::string program = folder.path() + "\\kav\\kav.exe";
    std::filesystem::copy_file(KAV_BINARY, program);
    run_options options;
    options.directory = folder.path() + "\\work";
    options.args = {"-"};
    options.input = "?\n";
    run_result r = run_program(program, options);
    EXPECT_EQ(r.out, "\nDatabase located in " + folder.path() + "\\kav\n"
                     "Using raw database format at 22 records/page.\n"
                     "The help beside kav.exe.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A drive named is the one place tried.
    options.env = {"KAVDRV=Q"};   // a drive that is not there
    r = run_program(program, options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR! Cannot find data file <Q:\\callbk\\callbkc.idx>\n");
    EXPECT_EQ(r.status, 2);
}

// Wine, as the check runs it, has no printer at all.
TEST_F(RealDrive, NoPrinterIsThePrinterError)
{
    options.args = {"M", "1"};
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, located() + "\nError: cannot open printer - No such file or directory (2)\n");
    EXPECT_EQ(r.status, 0);
}

// Windows makes no links for a user without the privilege: a first build
// into a new folder makes the folder itself, and a rebuild writes into it.
TEST(NewFolder, KavbuildMakesItAndRebuildsInIt)
{
    temp_folder folder;
    std::string records = folder.write("records.txt", zip_records(1, 2));
    std::string out = folder.path() + "\\lists\\callbk";
    run_options build;
    build.args = {"-o", out, records};
    run_result r = run_kavbuild(build);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(out));
    EXPECT_TRUE(std::filesystem::exists(out + "\\callbkc.idx"));
    r = run_kavbuild(build);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(out + "\\callbkz.dat"));
}

TEST(SecondDrive, ProbeFindsTheDatabaseThere)
{
    const char* drive = std::getenv("KAV_TEST_SECOND_DRIVE");
    if (!drive || !*drive)
        GTEST_SKIP() << "no second drive named in KAV_TEST_SECOND_DRIVE";
    std::string root = std::string(1, drive[0]) + ":\\";
    std::filesystem::remove_all(root + "callbk");
    std::filesystem::create_directories(root + "callbk");
    temp_folder folder;
    std::string records = folder.write("records.txt", zip_records(1, 2));
    run_options build;
    build.args = {"-o", root + "callbk", records};
    ASSERT_EQ(run_kavbuild(build).status, 0);

    run_options options;
    options.args = {"W1AAC"};
    options.directory = folder.path();
    run_result r = run_kav(options);
    EXPECT_EQ(r.out, "\nDatabase located in " + std::string(1, drive[0]) + ":\\callbk\n" +
                         zip_screen(2, 2));
    EXPECT_EQ(r.status, 0);
    std::filesystem::remove_all(root + "callbk");
}

}  // namespace
