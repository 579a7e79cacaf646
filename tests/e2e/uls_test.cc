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
    EXPECT_EQ(r.err, "kavbuild: cannot read " + folder.path() + "/uls/EN.dat: No such file or directory\n");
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
