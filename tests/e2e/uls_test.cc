// kavbuild --uls from outside: a small dump of the public licence files,
// written by hand, compiled and then searched with kav by callsign, name,
// city and zip code, redirects from previous callsigns included; and the
// refusals that leave no database behind.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "tools/uls_lines.h"
#include "tools/zip_writer.h"

namespace {

// The lines of this dump end in CR LF, as those of the published files do.
std::string en(const std::map<int, std::string>& values, const char* end = "\r\n")
{
    return uls_line("EN", 30, values, end);
}

std::string hd(const char* id, const char* call, const char* status, const char* service,
               const char* granted, const char* expires)
{
    return uls_line("HD", 59, {{2, id}, {5, call}, {6, status}, {7, service}, {8, granted},
                               {9, expires}},
                    "\r\n");
}

std::string am(const char* id, const char* call, const char* operator_class,
               const char* previous = "", const char* previous_class = "")
{
    return uls_line("AM", 18, {{2, id}, {5, call}, {6, operator_class}, {16, previous},
                               {17, previous_class}},
                    "\r\n");
}

// Active and expired licences, a club, vanity calls with previous
// callsigns, a callsign that does not fit, commas, CR LF, a short line.
const std::string hd_file =
    hd("2001", "W1ABC", "A", "HA", "03/15/2021", "03/15/2031") +
    hd("2002", "K1OLD", "E", "HA", "01/02/2010", "01/02/2020") +
    hd("2003", "N1CLB", "A", "HA", "07/04/2019", "07/04/2029") +
    hd("2004", "AA5VN", "A", "HV", "02/28/2024", "02/28/2034") +
    hd("2005", "KA1ABCD", "A", "HA", "05/05/2020", "05/05/2030") + "HD|2006|0002006||W2SH|A\r\n" +
    hd("2007", "KB2PO", "A", "HA", "12/31/2022", "12/31/2032");
const std::string en_file =
    en({{2, "2001"}, {5, "W1ABC"}, {6, "L"}, {8, "Smith, John Q"}, {9, "John"}, {10, "Q"},
        {11, "Smith"}, {12, "Jr"}, {16, "12 Main St, Apt 4"}, {17, "Boston"}, {18, "MA"},
        {19, "021011234"}}) +
    en({{2, "2001"}, {5, "W1ABC"}, {6, "CL"}, {8, "Contact Person"}}) +
    en({{2, "2002"}, {5, "K1OLD"}, {6, "L"}, {9, "Gone"}, {11, "Away"}, {17, "Boston"},
        {18, "MA"}, {19, "02101"}}) +
    en({{2, "2003"}, {5, "N1CLB"}, {6, "L"}, {8, "Newington Radio Club, Inc."},
        {16, "225 Main St"}, {17, "Newington"}, {18, "CT"}, {19, "06111"}},
       "\n") +
    en({{2, "2004"}, {5, "AA5VN"}, {6, "L"}, {9, "Maria"}, {11, "Garcia"}, {17, "Dallas"},
        {18, "TX"}, {19, "75201"}, {20, "1234"}}) +
    en({{2, "2007"}, {5, "KB2PO"}, {6, "L"}, {9, "Ann"}, {10, "B"}, {11, "Lee"},
        {16, "7 Elm St"}, {17, "Albany"}, {18, "NY"}, {19, "12207"}});
const std::string am_file = am("2001", "W1ABC", "E", "N1OLD", "G") + am("2002", "K1OLD", "T") +
                            am("2003", "N1CLB", "") + am("2004", "AA5VN", "A", "K1OLD", "G") +
                            am("2007", "KB2PO", "T", "WB2OLD", "N") + "AM|2007|short\r\n";

const std::string summary =
    "Records written: 7 to callbkc.dat (3 redirects), 4 each to callbkn.dat, callbks.dat and "
    "callbkz.dat\n"
    "Lines skipped in HD.dat: 1 short, 1 not active, 1 callsign does not fit\n"
    "Lines skipped in EN.dat: 1 no active licence, 1 not the licensee\n"
    "Lines skipped in AM.dat: 1 short, 1 no active licence\n"
    "Active licences skipped: none\n"
    "Active licences without AM line (no class): none\n"
    "Previous callsigns not redirected: none\n";

const std::string smith =
    "W1ABC,SMITH,JR,JOHN,Q,,21074,31074,12 MAIN ST; APT 4,BOSTON,MA,02101-1234,E,N1OLD,G\n";
const std::string club = "N1CLB,NEWINGTON RADIO CLUB; INC.,,,,,19185,29185,225 MAIN ST,NEWINGTON,"
                         "CT,06111,,,\n";
const std::string garcia = "AA5VN,GARCIA,,MARIA,,,24059,34059,PO BOX 1234,DALLAS,TX,75201,A,K1OLD,G\n";
const std::string lee = "KB2PO,LEE,,ANN,B,,22365,32366,7 ELM ST,ALBANY,NY,12207,T,WB2OLD,N\n";

class UlsImport : public testing::Test {
protected:
    void SetUp() override
    {
        folder.write("uls/HD.dat", hd_file);
        folder.write("uls/EN.dat", en_file);
        folder.write("uls/AM.dat", am_file);
    }

    run_result compile(const std::vector<std::string>& extra = {})
    {
        run_options options;
        options.args = {"--uls", folder.path() + "/uls", "-o", folder.path() + "/callbk"};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        return run_kavbuild(options);
    }

    run_result search(const std::string& input, const std::vector<std::string>& args = {"-"})
    {
        run_options options;
        options.env = {"KAV_DRIVE_C=" + folder.path()};
        options.args = args;
        options.input = input;
        return run_kav(options);
    }

    temp_folder folder;
};

const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string raw = "Using raw database format at 22 records/page.\n";

}  // namespace

TEST_F(UlsImport, EveryRecordIsFoundByCallsignNameCityAndZip)
{
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        run_result built = compile(crlf ? std::vector<std::string>{"--crlf"} : std::vector<std::string>{});
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_EQ(built.err, summary);
        EXPECT_EQ(built.out, "");
        struct {
            const char* line;
            std::string out;
        } cases[] = {
            {"w1abc\n", smith},
            {"n smith john\n", smith},
            {"s ma boston\n", smith},
            {"z 02101\n", smith},
            {"n1clb\n", club},
            {"n \"newington radio club; inc.\"\n\n", "\nInput First Name, or ENTER for all first names: " + club},
            {"s ct newington\n", club},
            {"z 06111\n", club},
            {"aa5vn\n", garcia},
            {"n garcia maria\n", garcia},
            {"s tx dallas\n", garcia},
            {"z 75201\n", garcia},
            {"kb2po\n", lee},
            {"n lee ann\n", lee},
            {"s ny albany\n", lee},
            {"z 12207\n", lee},
            // Previous callsigns that no active licence holds lead to the new one.
            {"n1old\n", smith},
            {"k1old\n", garcia},
            {"wb2old\n", lee},
            {"old\n", "K1OLD,AA5VN\nN1OLD,W1ABC\nWB2OLD,KB2PO\n"},
            {"ka1abcd\n", "\nNo record for callsign 'KA1ABCD'\n"},
        };
        for (auto& c : cases) {
            run_result r = search(std::string("m 5\n") + c.line);
            EXPECT_EQ(r.out, located + raw + c.out) << c.line;
            EXPECT_EQ(r.err, "") << c.line;
            EXPECT_EQ(r.status, 0) << c.line;
        }
    }
}

TEST_F(UlsImport, ScreenLayoutShowsTheGrantDate)
{
    ASSERT_EQ(compile().status, 0);
    run_result r = search("", {"w1abc"});
    EXPECT_EQ(r.out, located +
                         "\nW1ABC   JOHN Q. SMITH JR                         Class: E  3/15/21\n"
                         "        12 MAIN ST, APT 4                        Born:       Age:  \n"
                         "        BOSTON, MA 02101-1234                    Prev:  G  N1OLD \n");
}

TEST_F(UlsImport, AMissingFileOrAnUnwritableFolderLeavesNoDatabase)
{
    std::filesystem::remove(folder.path() + "/uls/EN.dat");
    run_result r = compile();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavbuild: cannot read " +
                         (std::filesystem::path(folder.path() + "/uls") / "EN.dat").string() +
                         ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/callbk"));

    // A database already there stays as it was.
    folder.write("callbk/callbkc.dat", "old\n");
    r = compile();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(folder.read("callbk/callbkc.dat"), "old\n");
    EXPECT_EQ(std::vector<std::filesystem::path>(
                  std::filesystem::directory_iterator(folder.path() + "/callbk"), {}),
              std::vector<std::filesystem::path>{folder.path() + "/callbk/callbkc.dat"});

    folder.write("uls/EN.dat", en_file);
    folder.write("file", "");
    run_options options;
    options.args = {"--uls", folder.path() + "/uls", "-o", folder.path() + "/file/callbk"};
    r = run_kavbuild(options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavbuild: cannot make the folder " + folder.path() +
                         "/file/callbk: Not a directory\n");
}

TEST_F(UlsImport, BadPackageNameIsRefusedBeforeTheFilesAreRead)
{
    std::filesystem::remove(folder.path() + "/uls/EN.dat");
    run_options options;
    options.args = {"--uls", folder.path() + "/uls", "-o", folder.path() + "/callbk",
                    "--package", "no good"};
    run_result r = run_kavbuild(options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavbuild: package name 'no good' must be 1 to 32 letters, digits, '_' or '-'\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/callbk"));
}

namespace {

// The weekly dump above as the published archive, and two days of changes.
class UlsArchives : public UlsImport {
protected:
    void SetUp() override
    {
        UlsImport::SetUp();
        if (!zip_archives_built)
            GTEST_SKIP() << "this kavbuild reads no zip archives";
        ASSERT_EQ(write_zip(folder.path() + "/l_amat.zip",
                            {{"AM.dat", am_file}, {"EN.dat", en_file}, {"HD.dat", hd_file}}),
                  0);
        // Day 1: W1ABC moves, KB2PO upgrades, the club's licence is
        // cancelled, and W9NEW is new: a UTF-8 name, a Latin-1 city, a
        // nine-digit zip code and a street broken over two lines (CR LF).
        std::string w9new = en({{2, "2008"}, {5, "W9NEW"}, {6, "L"}, {9, "Jos\xc3\xa9"}, {11, "Mu\xc3\xb1oz"},
                                {16, "5 Calle\r\nReal"}, {17, "Espa\xf1ola"}, {18, "NM"}, {19, "875321234"},
                                {23, "0001234567"}});
        ASSERT_EQ(write_zip(folder.path() + "/l_am_mon.zip",
                            {{"HD.dat", hd("2003", "N1CLB", "C", "HA", "07/04/2019", "07/04/2029") +
                                            hd("2008", "W9NEW", "A", "HA", "06/03/2024", "06/03/2034")},
                             {"EN.dat", en({{2, "2001"}, {5, "W1ABC"}, {6, "L"}, {9, "John"}, {10, "Q"},
                                            {11, "Smith"}, {12, "Jr"}, {16, "1 Mile High Ave"},
                                            {17, "Denver"}, {18, "CO"}, {19, "80202"}}) +
                                            w9new},
                             {"AM.dat", am("2007", "KB2PO", "E", "WB2OLD", "N") + am("2008", "W9NEW", "T")}}),
                  0);
        // Day 2, unpacked: AA5VN takes the callsign AA5XY (its old one
        // then redirects, and K1OLD no longer does), KB2PO is cancelled (so
        // WB2OLD leads nowhere), a club's name holds a stray | that can be
        // placed, a person's street one whose place is in doubt: the
        // licence is written without the street and city it may have split.
        std::string club = uls_line("EN", 31, {{2, "2009"}, {5, "K9CLB"}, {6, "L"}, {8, "Rock River"},
                                               {9, "Radio Club"}, {17, "1 Dam Rd"}, {18, "Rockford"},
                                               {19, "IL"}, {20, "61101"}},
                                    "\r\n");
        std::string person = uls_line("EN", 31, {{2, "2010"}, {5, "W0SKP"}, {6, "L"}, {8, "Doe, Jane"},
                                                 {9, "Jane"}, {11, "Doe"}, {16, "9 Elm"}, {17, "Ave"},
                                                 {18, "Omaha"}, {19, "NE"}, {20, "68102"}},
                                      "\r\n");
        folder.write("tue/HD.dat", hd("2004", "AA5XY", "A", "HV", "06/04/2024", "06/04/2034") +
                                       hd("2007", "KB2PO", "C", "HA", "12/31/2022", "12/31/2032") +
                                       hd("2009", "K9CLB", "A", "HA", "06/04/2024", "06/04/2034") +
                                       hd("2010", "W0SKP", "A", "HA", "06/04/2024", "06/04/2034"));
        folder.write("tue/EN.dat", club + person);
        folder.write("tue/AM.dat", am("2004", "AA5XY", "A", "AA5VN", "A") + am("2009", "K9CLB", "") +
                                       am("2010", "W0SKP", "T"));
    }
};

}  // namespace

TEST_F(UlsArchives, WeeklyArchiveAndDailyUpdatesAreSearchedAsAUserWould)
{
    run_options options;
    const std::string& f = folder.path();
    options.args = {"--uls", f + "/l_amat.zip", "--uls-update", f + "/l_am_mon.zip",
                    "--uls-update", f + "/tue", "-o", f + "/callbk"};
    run_result built = run_kavbuild(options);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "");
    EXPECT_EQ(built.err,
              "Records written: 7 to callbkc.dat (2 redirects), 5 each to callbkn.dat, callbks.dat and "
              "callbkz.dat\n"
              "Update " + f + "/l_am_mon.zip: 1 licence added, 2 changed, 1 removed\n"
              "Update " + f + "/tue: 2 licences added, 1 changed, 1 removed\n"
              "Lines skipped in HD.dat: 1 short, 3 not active, 1 callsign does not fit\n"
              "Lines skipped in EN.dat: 3 no active licence, 1 not the licensee\n"
              "Lines skipped in AM.dat: 1 short, 3 no active licence\n"
              "Records broken over lines, lines joined: 1 in EN.dat\n"
              "Lines with shifted fields: 1 repaired, 1 written without the fields in doubt\n"
              "Fields left empty: street 1, city 1\n"
              "  K9CLB: " + f + "/tue/EN.dat line 1, repaired\n"
              "  W0SKP: " + f + "/tue/EN.dat line 2, written without street, city\n"
              "Active licences skipped: none\n"
              "Active licences without AM line (no class): none\n"
              "Previous callsigns not redirected: none\n");
    const std::string moved =
        "W1ABC,SMITH,JR,JOHN,Q,,21074,31074,1 MILE HIGH AVE,DENVER,CO,80202,E,N1OLD,G\n";
    const std::string munoz = "W9NEW,MUNOZ,,JOSE,,,24155,34154,5 CALLE REAL,ESPANOLA,NM,87532-1234,T,,\n";
    const std::string garcia_now = "AA5XY,GARCIA,,MARIA,,,24156,34155,PO BOX 1234,DALLAS,TX,75201,A,AA5VN,A\n";
    const std::string rock_river = "K9CLB,ROCK RIVER RADIO CLUB,,,,,24156,34155,1 DAM RD,ROCKFORD,IL,61101,,,\n";
    struct {
        const char* line;
        std::string out;
    } cases[] = {
        {"w1abc\n", moved},
        {"s co denver\n", moved},
        {"n1old\n", moved},
        {"s ma boston\n", "\n   No record contains 'MA BOSTON'\n"},
        {"n1clb\n", "\nNo record for callsign 'N1CLB'\n"},
        {"kb2po\n", "\nNo record for callsign 'KB2PO'\n"},
        {"wb2old\n", "\nNo record for callsign 'WB2OLD'\n"},
        {"w9new\n", munoz},
        {"n munoz jose\n", munoz},
        {"s nm espanola\n", munoz},
        {"z 87532\n", munoz},
        {"aa5xy\n", garcia_now},
        {"aa5vn\n", garcia_now},
        {"k1old\n", "\nNo record for callsign 'K1OLD'\n"},
        {"k9clb\n", rock_river},
        {"w0skp\n", "W0SKP,DOE,,JANE,,,24156,34155,,,NE,68102,T,,\n"},
    };
    for (auto& c : cases) {
        run_result r = search(std::string("m 5\n") + c.line);
        EXPECT_EQ(r.out, located + raw + c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
        EXPECT_EQ(r.status, 0) << c.line;
    }
}

TEST_F(UlsArchives, DamagedArchivesAndMissingMembersLeaveTheDatabaseAsItWas)
{
    const std::string& f = folder.path();
    ASSERT_EQ(write_zip(f + "/no_en.zip", {{"HD.dat", hd_file}, {"AM.dat", am_file}}), 0);
    folder.write("notes.zip", "HD|weekly notes\n");
    // Members that are no text: pseudo-random bytes, and 8 MiB of NUL bytes
    // (a few KiB zipped); an archive with HD.dat in two folders.
    std::string noise;
    for (std::uint32_t x = 12345; noise.size() < 300;) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>(x >> 24);
    }
    const std::size_t first_nul = noise.find('\0');
    ASSERT_NE(first_nul, std::string::npos);
    ASSERT_EQ(write_zip(f + "/noise.zip", {{"HD.dat", noise}, {"EN.dat", noise}, {"AM.dat", noise}}), 0);
    ASSERT_EQ(write_zip(f + "/zeros.zip", {{"HD.dat", std::string(8 << 20, '\0')}, {"EN.dat", en_file},
                                          {"AM.dat", am_file}}),
              0);
    ASSERT_EQ(write_zip(f + "/twice.zip", {{"old/HD.dat", hd_file}, {"HD.dat", hd_file}, {"EN.dat", en_file},
                                          {"AM.dat", am_file}}),
              0);
    std::string whole = folder.read("l_amat.zip");
    folder.write("cut.zip", whole.substr(0, whole.size() / 2));
    // A database built before stays as it was after each refusal.
    run_options first;
    first.args = {"--uls", f + "/l_amat.zip", "-o", f + "/callbk"};
    ASSERT_EQ(run_kavbuild(first).status, 0);
    const std::string before = folder.read("callbk/callbkc.dat");
    struct {
        std::vector<std::string> sources;
        std::string err;
    } cases[] = {
        {{"--uls", f + "/no_en.zip"}, "kavbuild: " + f + "/no_en.zip holds no EN.dat\n"},
        {{"--uls", f + "/notes.zip"}, "kavbuild: cannot read " + f + "/notes.zip: not a zip archive\n"},
        {{"--uls", f + "/l_amat.zip", "--uls-update", f + "/gone.zip"},
         "kavbuild: cannot read " + f + "/gone.zip: No such file or directory\n"},
        {{"--uls-update", f + "/l_am_mon.zip"},
         "kavbuild: --uls-update needs the full licence files (--uls)\nTry 'kavbuild --help'.\n"},
        // A day given as a second --uls would take the place of the full files.
        {{"--uls", f + "/l_amat.zip", "--uls", f + "/l_am_mon.zip"},
         "kavbuild: --uls is given twice (the full licence files are one folder or archive; each "
         "day's changes after them is an --uls-update)\nTry 'kavbuild --help'.\n"},
        {{"--uls", f + "/l_amat.zip", "--uls-update", f + "/noise.zip"},
         "kavbuild: HD.dat in " + f + "/noise.zip: byte " + std::to_string(first_nul) +
             " is a NUL byte; it is no licence file\n"},
        {{"--uls", f + "/zeros.zip"}, "kavbuild: HD.dat in " + f + "/zeros.zip: byte 0 is a NUL byte; it is no licence file\n"},
        {{"--uls", f + "/twice.zip"},
         "kavbuild: " + f + "/twice.zip holds HD.dat twice (old/HD.dat and HD.dat); which one to read is not certain\n"},
    };
    for (auto& c : cases) {
        run_options options;
        options.args = c.sources;
        options.args.insert(options.args.end(), {"-o", f + "/callbk"});
        run_result r = run_kavbuild(options);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder.read("callbk/callbkc.dat"), before);
        EXPECT_FALSE(std::filesystem::exists(f + "/callbk.kavbuild-2")) << c.err;
    }
    // A cut archive: the archive library says what it found wrong.
    run_options options;
    options.args = {"--uls", f + "/cut.zip", "-o", f + "/callbk"};
    run_result r = run_kavbuild(options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("kavbuild: cannot read ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" from " + f + "/cut.zip: "), std::string::npos) << r.err;
    EXPECT_EQ(folder.read("callbk/callbkc.dat"), before);
}

// A daily archive given as the full files, or the weekly one as an update,
// is told on standard error, by its name or by its size; the build goes on.
TEST_F(UlsArchives, ADailyGivenAsTheFullFilesIsTold)
{
    const std::string& f = folder.path();
    std::filesystem::copy_file(f + "/l_amat.zip", f + "/week.zip");
    std::filesystem::copy_file(f + "/l_am_mon.zip", f + "/day.zip");
    struct {
        std::vector<std::string> sources;
        std::string warning;
    } cases[] = {
        {{"--uls", f + "/l_am_mon.zip"},
         "kavbuild: warning: " + f + "/l_am_mon.zip is named as a daily update, yet it is read as the full "
         "licence files (--uls): only the licences it holds are written\n"},
        {{"--uls", f + "/week.zip", "--uls-update", f + "/l_amat.zip"},
         "kavbuild: warning: " + f + "/l_amat.zip is named as the weekly full files, yet it is applied as a "
         "daily update (--uls-update)\n"},
        {{"--uls", f + "/day.zip", "--uls-update", f + "/week.zip"},
         "kavbuild: warning: update " + f + "/week.zip (" + std::to_string(hd_file.size() + en_file.size() + am_file.size()) +
             " bytes) is larger than the full files " + f + "/day.zip ("},
    };
    for (auto& c : cases) {
        run_options options;
        options.args = c.sources;
        options.args.insert(options.args.end(), {"-o", f + "/callbk"});
        run_result r = run_kavbuild(options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind(c.warning, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nRecords written: "), std::string::npos) << r.err;
    }
    run_options plain;
    plain.args = {"--uls", f + "/week.zip", "--uls-update", f + "/day.zip", "-o", f + "/callbk"};
    run_result r = run_kavbuild(plain);
    EXPECT_EQ(r.err.rfind("Records written: ", 0), 0u) << r.err;
}
