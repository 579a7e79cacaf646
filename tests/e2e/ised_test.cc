// kavbuild --ised from outside: the small Canadian list in its published
// layout, compiled alone and beside US licence files, then searched with kav
// by callsign, name, province and city, and postal code as users type them;
// and the bad lists refused with nothing written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "tools/ised_lines.h"
#include "tools/uls_lines.h"
#include "tools/zip_writer.h"

namespace {

// Compiles a small Canadian list with kavbuild, then asks kav for its records and compares the
// complete output. The fixture IsedImport leaves in list the path of the archive, or of the plain
// text where kavbuild reads no archives. Its compile method writes the database to callbk in the
// temporary folder and search makes that folder drive C, so a search needs a successful compile
// first. The tests of bad input check the message, the status, and that the output folder is
// absent or its callsign file unchanged.
const std::string located = "\nDatabase located in C:\\callbk\n";
// The answer to the command "m 5", which the tests send ahead of a search to get records as plain
// comma-separated lines.
const std::string raw = "Using raw database format at 22 records/page.\n";

// Goes to standard error. The three skipped lines are counted by reason first, then listed with
// their line numbers.
const std::string certificates_summary =
    "Certificates written: 5 each to callbkc.dat, callbkn.dat, callbks.dat and callbkz.dat "
    "(clubs among them: 2)\n"
    "Lines skipped in amateur_delim.txt: 2 with other than 18 fields, 1 callsign does not fit\n"
    "  line 7 (VE3SHT): 17 fields\n"
    "  line 8 (VE3LNG): 19 fields\n"
    "  line 9 (VE3ABCD): callsign does not fit\n";

const std::string belanger = "VE3HLN,BELANGER,,HELENE,,,,,24 RUE SUSSEX,OTTAWA,ON,K1A 0B1,B,,\n";
// The semicolon stands for a comma within the address, since a comma would end the field; the
// screen layout shows it as a comma again.
const std::string smith = "VA3JS,SMITH,,JOHN,,,,,45 ELM ST; APT 2,OTTAWA,ON,K1A 0B2,L,,\n";
const std::string cote = "VE2FCT,COTE,,FRANCOIS,,,,,9 BOUL. RENE-LEVESQUE,MONTREAL,QC,H2X 1Y4,I,,\n";
// A club's name fills the last name field and leaves the first name empty, which is why searches
// for it give '*' as the first name. The person's name goes into the eighth field, just before the
// address.
const std::string rac =
    "VE3RAC,RADIO AMATEURS OF CANADA,,,,,,MARY JONES,720 BELFAST RD,OTTAWA,ON,K1G 0Z5,D,,\n";
const std::string north_shore = "VE7NSR,NORTH SHORE ARC,,,,,,BOB LEE,5 MAIN ST,VANCOUVER,BC,V6B 1A1,C,,\n";

class IsedImport : public testing::Test {
protected:
    void SetUp() override
    {
        // The plain text is written in either case; the archive only takes its place as the
        // source.
        folder.write("amateur_delim.txt", ised_list);
        list = folder.path() + "/amateur_delim.txt";
        if (zip_archives_built) {
            list = folder.path() + "/amateur_delim.zip";
            // The readme comes first, so kavbuild has to pass over an entry to reach the list. A
            // failure here is fatal in SetUp, and the test body is then not run.
            ASSERT_EQ(write_zip(list, {{"readme_amat_delim.txt", "Terms of use\r\n"},
                                       {"amateur_delim.txt", ised_list}}),
                      0);
        }
    }

    run_result compile(const std::vector<std::string>& sources)
    {
        run_options options;
        options.args = sources;
        // The output option goes last, after the caller's sources, so a test passes only what it
        // wants compiled.
        options.args.insert(options.args.end(), {"-o", folder.path() + "/callbk"});
        return run_kavbuild(options);
    }

    run_result search(const std::string& input, const std::vector<std::string>& args = {"-"})
    {
        run_options options;
        // With the temporary folder as drive C, the place kav reports as C:\callbk is the folder
        // that compile wrote.
        options.env = {"KAV_DRIVE_C=" + folder.path()};
        options.args = args;
        options.input = input;
        return run_kav(options);
    }

    temp_folder folder;
    std::string list;
};

}  // namespace

TEST_F(IsedImport, EveryCertificateIsFoundAsUsersTypeIt)
{
    run_result built = compile({"--ised", list});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "");
    EXPECT_EQ(built.err, certificates_summary);
    // Postal codes match with or without the space, with a hyphen, and in either letter case. A
    // part such as K1A or k1a0 matches from the start, so it finds K1A 0B1 and K1A 0B2 but not K1G
    // 0Z5. A miss shows the code in its stored form: K1A0B3 is reported as 'K1A 0B3'. A bare z
    // asks for the code and takes it from the next line. The last case is a callsign the import
    // skipped, so it must be missing.
    struct {
        const char* line;
        std::string out;
    } cases[] = {
        {"ve3hln\n", belanger},
        {"n belanger helene\n", belanger},
        {"s on ottawa\n", belanger + smith + rac},
        {"s on ott*\n", belanger + smith + rac},
        {"z K1A0B1\n", belanger},
        {"z k1a0b1\n", belanger},
        {"z \"K1A 0B1\"\n", belanger},
        {"z\nK1A 0B1\n", "*** Zipcode Search ***\n\nInput ZIP Code: " + belanger},
        {"z K1A\n", belanger + smith},
        {"z k1a0\n", belanger + smith},
        {"z K1A0B3\n", "\n   No records containing zipcode 'K1A 0B3'\n"},
        {"va3js\n", smith},
        {"n smith john\n", smith},
        {"ve2fct\n", cote},
        {"n cote fran*\n", cote},
        {"s qc montreal\n", cote},
        {"z h2x-1y4\n", cote},
        // A club by its callsign, its name and its own address; another
        // at its trustee's.
        {"ve3rac\n", rac},
        {"n \"radio amateurs of canada\" *\n", rac},
        {"z k1g0z5\n", rac},
        {"ve7nsr\n", north_shore},
        {"n \"north shore arc\" *\n", north_shore},
        {"s bc vancouver\n", north_shore},
        {"ve3abcd\n", "\nNo record for callsign 'VE3ABCD'\n"},
    };
    for (auto& c : cases) {
        // The "m 5" is sent in every run because each search starts a new kav.
        run_result r = search(std::string("m 5\n") + c.line);
        EXPECT_EQ(r.out, located + raw + c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
        EXPECT_EQ(r.status, 0) << c.line;
    }
    // The class letter shows in the screen layout.
    run_result r = search("", {"va3js"});
    EXPECT_EQ(r.out, located +
                         "\nVA3JS   JOHN SMITH                               Class: L  \n"
                         "        45 ELM ST, APT 2                         Born:       Age:  \n"
                         "        OTTAWA, ON K1A 0B2                      \n");
}

TEST_F(IsedImport, BothCountriesGoIntoOneDatabase)
{
    // The lines in the three files share 3001 and W1ABC and together give one record. Each file
    // supplies a part: HD the dates, EN the name and address, AM the class E.
    folder.write("uls/HD.dat", uls_line("HD", 59, {{2, "3001"}, {5, "W1ABC"}, {6, "A"}, {7, "HA"},
                                                  {8, "03/15/2021"}, {9, "03/15/2031"}},
                                        "\r\n"));
    folder.write("uls/EN.dat", uls_line("EN", 30, {{2, "3001"}, {5, "W1ABC"}, {6, "L"}, {9, "John"},
                                                  {11, "Smith"}, {16, "12 Main St"}, {17, "Boston"},
                                                  {18, "MA"}, {19, "02101"}},
                                        "\r\n"));
    folder.write("uls/AM.dat", uls_line("AM", 18, {{2, "3001"}, {5, "W1ABC"}, {6, "E"}}, "\r\n"));
    run_result built = compile({"--uls", folder.path() + "/uls", "--ised", list});
    ASSERT_EQ(built.status, 0) << built.err;
    // The US report comes first, then the Canadian one, then a total that the list compiled alone
    // does not give: 1 + 5 = 6.
    EXPECT_EQ(built.err,
              "Records written: 1 to callbkc.dat (0 redirects), 1 each to callbkn.dat, callbks.dat and "
              "callbkz.dat\n"
              "Lines skipped in HD.dat: none\n"
              "Lines skipped in EN.dat: none\n"
              "Lines skipped in AM.dat: none\n"
              "Active licences skipped: none\n"
              "Active licences without AM line (no class): none\n"
              "Previous callsigns not redirected: none\n" +
                  certificates_summary +
                  "Records written in all: 6 to callbkc.dat, 6 each to callbkn.dat, callbks.dat and "
                  "callbkz.dat\n");
    // Dates are stored as two digits of the year and the day of the year: 03/15/2021 is day 31 +
    // 28 + 15 = 74, hence 21074, and 03/15/2031 gives 31074.
    const std::string us = "W1ABC,SMITH,,JOHN,,,21074,31074,12 MAIN ST,BOSTON,MA,02101,E,,\n";
    // One line may mix lookups from both countries, and results come in the order asked. Where one
    // search matches both, the Canadian record comes first here although the US files were named
    // first.
    struct {
        const char* line;
        std::string out;
    } cases[] = {
        {"w1abc ve3hln\n", us + belanger},
        {"n smith john\n", smith + us},
        {"z 02101\n", us},
        {"z k1a\n", belanger + smith},
        {"s ma boston s on ottawa\n", us + belanger + smith + rac},
    };
    for (auto& c : cases) {
        run_result r = search(std::string("m 5\n") + c.line);
        EXPECT_EQ(r.out, located + raw + c.out) << c.line;
        EXPECT_EQ(r.status, 0) << c.line;
    }
}

TEST_F(IsedImport, ABadListIsRefusedAndNothingIsWritten)
{
    const std::string& f = folder.path();
    std::string renamed = ised_list;
    // The first match is in the header, so only a column name changes and the certificates stay
    // good.
    renamed.replace(renamed.find("prov_cd"), 7, "province");
    folder.write("renamed.txt", renamed);
    // Losing the last three bytes takes the final line end with it, which is how a cut list is
    // recognised.
    folder.write("cut.txt", ised_list.substr(0, ised_list.size() - 3));
    folder.write("header.txt", ised_published_header);
    // Makes a folder that holds no amateur_delim.txt, for the case that names a folder as the
    // list; it also serves as the US side of the combined case.
    folder.write("uls/HD.dat", "");
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--ised", f + "/renamed.txt"},
         "kavbuild: " + f + "/renamed.txt:1: the header is not that of the published list: field 6 "
                            "is 'province', not 'prov_cd'\n"},
        {{"--ised", f + "/cut.txt"},
         "kavbuild: " + f + "/cut.txt is cut short: its last line has no line end\n"},
        {{"--ised", f + "/header.txt"}, "kavbuild: no certificates in " + f + "/header.txt\n"},
        {{"--ised", f + "/gone.zip"}, "kavbuild: cannot read " + f + "/gone.zip: No such file or directory\n"},
        {{"--ised", f + "/uls"},
         "kavbuild: cannot read " + (std::filesystem::path(f + "/uls") / "amateur_delim.txt").string() +
             ": No such file or directory\n"},
        // A bad list beside good US files: nothing is written either.
        {{"--uls", f + "/uls", "--ised", f + "/cut.txt"},
         "kavbuild: " + f + "/cut.txt is cut short: its last line has no line end\n"},
        {{"--ised"}, "kavbuild: --ised needs the zip archive of the Canadian list or the list itself\n"
                     "Try 'kavbuild --help'.\n"},
        {{"--ised", list, f + "/records.txt"},
         "kavbuild: --ised takes no FILE arguments\nTry 'kavbuild --help'.\n"},
        {{"--ised", list, "--ised", f + "/cut.txt"},
         "kavbuild: --ised is given twice (the Canadian list is one archive or file)\n"
         "Try 'kavbuild --help'.\n"},
    };
    // The run without a database must come first, because the second pass creates callbk, whose
    // absence the first one checks.
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over a database" : "no database");
        std::string before;
        if (existing) {
            ASSERT_EQ(compile({"--ised", list}).status, 0);
            // Taken after the good compile, to compare byte for byte after each refusal.
            before = folder.read("callbk/callbkc.dat");
        }
        for (auto& c : cases) {
            run_options options;
            // The lone --ised case goes without -o: with more arguments behind it, the option
            // would no longer stand last and the missing value would not be what is tested.
            options.args = c.args;
            if (c.args.size() > 1)
                options.args.insert(options.args.end(), {"-o", f + "/callbk"});
            run_result r = run_kavbuild(options);
            EXPECT_EQ(r.status, 1) << c.err;
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
            if (existing) {
                EXPECT_EQ(folder.read("callbk/callbkc.dat"), before) << c.err;
                // Besides the old database being unchanged, no folder of this name may be left
                // beside it.
                EXPECT_FALSE(std::filesystem::exists(f + "/callbk.kavbuild-2")) << c.err;
            } else {
                EXPECT_FALSE(std::filesystem::exists(f + "/callbk")) << c.err;
            }
        }
    }
}

TEST_F(IsedImport, ACutOrDamagedArchiveIsRefused)
{
    if (!zip_archives_built)
        GTEST_SKIP() << "this kavbuild reads no zip archives";
    std::string whole = folder.read("amateur_delim.zip");
    // Two thirds of the archive ends before the list is complete, so the message names the list as
    // the entry that cannot be read.
    folder.write("cut.zip", whole.substr(0, whole.size() * 2 / 3));
    ASSERT_EQ(write_zip(folder.path() + "/readme.zip", {{"readme_amat_delim.txt", "Terms\r\n"}}), 0);
    run_result r = compile({"--ised", folder.path() + "/cut.zip"});
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the message and leaves the wording of the cause open.
    EXPECT_EQ(r.err.rfind("kavbuild: cannot read amateur_delim.txt from " + folder.path() + "/cut.zip: ", 0),
              0u)
        << r.err;
    r = compile({"--ised", folder.path() + "/readme.zip"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavbuild: " + folder.path() + "/readme.zip holds no amateur_delim.txt\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/callbk"));
}

TEST_F(IsedImport, AnArchiveIsReadToItsEndPastTheList)
{
    if (!zip_archives_built)
        GTEST_SKIP() << "this kavbuild reads no zip archives";
    const std::string& f = folder.path();
    // Two lists: which one is meant is not certain, whichever comes first.
    ASSERT_EQ(write_zip(f + "/twice.zip", {{"amateur_delim.txt", ised_list},
                                           {"old/amateur_delim.txt", ised_list}}),
              0);
    // The second list lies in a folder inside the archive and still counts, so entries are matched
    // by file name without their folder.
    run_result r = compile({"--ised", f + "/twice.zip"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavbuild: " + f + "/twice.zip holds amateur_delim.txt twice (amateur_delim.txt and "
                     "old/amateur_delim.txt); which one to read is not certain\n");

    // A download cut in the readme after a whole list did not end.
    std::string terms;
    // A simple number generator with a fixed start gives the same letters in every run. They look
    // random, so they compress poorly: at about 4.7 bits a letter, 60000 of them still need some
    // 35000 bytes, more than the 20000 cut off below. Repeated text would shrink so far that the
    // cut reached into the list.
    for (unsigned n = 1; terms.size() < 60000; n = n * 1103515245u + 12345u)
        terms += static_cast<char>('a' + (n >> 16) % 26);
    ASSERT_EQ(write_zip(f + "/late.zip", {{"amateur_delim.txt", ised_list},
                                          {"readme_amat_delim.txt", terms}}),
              0);
    std::string whole = folder.read("late.zip");
    // The cut falls inside the readme, after a complete list, so kavbuild must read past the list
    // to notice it.
    folder.write("late_cut.zip", whole.substr(0, whole.size() - 20000));
    r = compile({"--ised", f + "/late_cut.zip"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("kavbuild: cannot read readme_amat_delim.txt from " + f + "/late_cut.zip: ", 0), 0u)
        << r.err;
    // Holds for both refused archives above, and has to be checked before the good compile below
    // creates the folder.
    EXPECT_FALSE(std::filesystem::exists(f + "/callbk"));

    // The whole archive is read as before.
    r = compile({"--ised", f + "/late.zip"});
    // The same archive uncut succeeds, so the refusal above came from the cut and not from the
    // list standing first.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, certificates_summary);
}
