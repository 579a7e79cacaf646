// The licence-file import: dates, cleaned fields, the join of the three
// files into records, redirects from previous callsigns, and what is
// skipped and counted.
#include "uls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/platform.h"
#include "scratch_folder.h"
#include "uls_lines.h"

namespace {

std::string hd(const std::string& id, const std::string& call, const std::string& status,
               const std::string& service, const std::string& granted, const std::string& expires)
{
    return uls_line("HD", 59, {{2, id}, {3, "000" + id}, {5, call}, {6, status}, {7, service},
                               {8, granted}, {9, expires}});
}

std::string am(const std::string& id, const std::string& call, const std::string& operator_class,
               const std::string& previous = "", const std::string& previous_class = "")
{
    return uls_line("AM", 18, {{2, id}, {5, call}, {6, operator_class}, {16, previous},
                               {17, previous_class}});
}

std::vector<std::string> lines_of(const record_set& set)
{
    std::vector<std::string> lines;
    for (auto& r : set.records)
        lines.push_back(set.text.substr(r.offset, r.length));
    return lines;
}

}  // namespace

class Uls : public ::testing::Test {
protected:
    void SetUp() override { platform = default_platform(); }
};

TEST_F(Uls, DatesBecomeYearAndDayOfTheYear)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"01/01/2021", "21001"}, {"03/15/2021", "21074"}, {"12/31/2021", "21365"},
        {"02/29/2024", "24060"}, {"12/31/2024", "24366"}, {"03/01/2000", "00061"},
        {"07/04/1999", "99185"}, {"02/29/2023", ""},      {"13/01/2021", ""},
        {"00/10/2021", ""},      {"1/5/2021", ""},        {"", ""},
        {"03-15-2021", ""},      {"03/15/21", ""},        {"ab/cd/efgh", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(uls_date(c.in), c.out) << c.in;
}

TEST_F(Uls, FieldsAreTrimmedUpperCasedAndCut)
{
    struct {
        const char* in;
        std::size_t room;
        const char* out;
    } cases[] = {
        {"  Smith  ", 31, "SMITH"},
        {"12 Main St, Apt 4", 60, "12 MAIN ST; APT 4"},
        {"O'Brien\tJr", 31, "O'BRIEN JR"},
        {"Newington Amateur Radio League, Inc.", 31, "NEWINGTON AMATEUR RADIO LEAGUE"},
        {"Abcdefghij Klmnop", 11, "ABCDEFGHIJ"},
        {"M\xc3\xbcller", 31, "MULLER"},
        {"Jr", 3, "JR"},
        {"", 5, ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(uls_text(c.in, c.room), c.out) << c.in;
}

TEST_F(Uls, JoinsActiveLicencesWithTheirLicenseeAndClass)
{
    scratch_folder folder;
    // Of an identifier's repeated lines in one file the later one counts.
    folder.write("HD.dat",
                 hd("1001", "W1DUP", "A", "HA", "03/15/2021", "03/15/2031") +
                     hd("1001", "W1ABC", "A", "HA", "03/15/2021", "03/15/2031") +
                     hd("1002", "K1XYZ", "E", "HA", "01/02/2010", "01/02/2020") +
                     hd("1003", "N1CLB", "A", "HA", "07/04/2019", "07/04/2029") +
                     hd("1004", "AA1VN", "A", "HV", "02/29/2024", "02/29/2034") +
                     hd("1005", "KA1BADX", "A", "HA", "05/05/2020", "05/05/2030") +
                     "HD|1006|0001006||W2SH|A|HA\n" +
                     hd("1007", "kb2po", "A", "HA", "12/31/2022", "") +
                     hd("1008", "W3NEW", "A", "HV", "06/01/2023", "06/01/2033") +
                     hd("1009", "W9GMRS", "A", "ZA", "06/01/2023", "06/01/2033") +
                     hd("1010", "W4NOA", "A", "HA", "06/01/2023", "06/01/2033"));
    folder.write(
        "EN.dat",
        uls_line("EN", 30,
                 {{2, "1001"}, {5, "W1ABC"}, {6, "L"}, {8, "Smith, John Q"}, {9, "John"}, {10, "Q"},
                  {11, "Smith"}, {12, "Jr"}, {16, "12 Main St, Apt 4"}, {17, "Boston"}, {18, "MA"},
                  {19, "021011234"}},
                 "\r\n") +
            uls_line("EN", 30, {{2, "1001"}, {5, "W1ABC"}, {6, "CL"}, {8, "Contact Person"}}) +
            uls_line("EN", 30, {{2, "1003"}, {5, "N1CLB"}, {6, "L"}, {11, "Again"}}) +
            uls_line("EN", 30,
                     {{2, "1003"}, {5, "N1CLB"}, {6, "L"}, {8, "Newington Amateur Radio League, Inc."},
                      {16, "225 Main St"}, {17, "Newington"}, {18, "CT"}, {19, "06111"}}) +
            uls_line("EN", 30,
                     {{2, "1004"}, {5, "AA1VN"}, {6, "L"}, {9, "Maria"}, {11, "Garcia"},
                      {17, "Dallas"}, {18, "TX"}, {19, "75201"}, {20, "1234"}}) +
            uls_line("EN", 30,
                     {{2, "1007"}, {5, "KB2PO"}, {6, "L"}, {9, "Ann"}, {10, "B"}, {11, "Lee"},
                      {17, "Albany"}, {18, "New York"}, {19, "12207"}, {20, "PO Box 77"}}) +
            uls_line("EN", 30,
                     {{2, "1008"}, {5, "W3NEW"}, {6, "L"}, {9, "Pat"},
                      {11, "Wolfeschlegelsteinhausenbergerdorff"}, {16, "9 Oak Ave"},
                      {17, "Pittsburgh"}, {18, "PA"}, {19, "15201"}}) +
            uls_line("EN", 30, {{2, "1002"}, {5, "K1XYZ"}, {6, "L"}, {11, "Old"}}) +
            "EN|1010|0001010||W4NOA|L|short\n" +
            uls_line("EN", 30, {{2, "1010"}, {5, "W4NOA"}, {6, "L"}, {9, "Kim"}, {11, "Park"}}));
    folder.write("AM.dat", am("1001", "W1ABC", "E", "N1OLD", "G") + am("1003", "N1CLB", "") +
                               am("1004", "AA1VN", "E") + am("1004", "AA1VN", "A", "KA1OLD", "G") +
                               am("1007", "KB2PO", "T", "W1ABC", "N") +
                               am("1008", "W3NEW", "G", "KA1OLD", "T") +
                               am("1002", "K1XYZ", "T") + "AM|1010\n");
    record_set set;
    uls_counts counts;
    std::string reason;
    ASSERT_EQ(read_uls(folder.path, set, counts, nullptr, reason), 0) << reason;
    EXPECT_EQ(lines_of(set),
              (std::vector<std::string>{
                  "W 1ABC,SMITH,JR,JOHN,Q,,21074,31074,12 MAIN ST; APT 4,BOSTON,MA,02101-1234,E,N1OLD,G",
                  "N 1CLB,NEWINGTON AMATEUR RADIO LEAGUE,,,,,19185,29185,225 MAIN ST,NEWINGTON,CT,"
                  "06111,,,",
                  "AA1VN ,GARCIA,,MARIA,,,24060,,PO BOX 1234,DALLAS,TX,75201,A,KA1OLD,G",
                  "KB2PO ,LEE,,ANN,B,,22365,,PO BOX 77,ALBANY,,12207,T,W1ABC,N",
                  "W 3NEW,WOLFESCHLEGELSTEINHAUSENBERGERD,,PAT,,,23152,33152,9 OAK AVE,PITTSBURGH,PA,"
                  "15201,G,KA1OLD,T",
                  "W 4NOA,PARK,,KIM,,,23152,33152,,,,,,,",
                  // W1ABC is held, so only N1OLD and KA1OLD redirect; the newer
                  // grant (AA1VN, 2024) takes KA1OLD.
                  "KA1OLD,AA1VN",
                  "N 1OLD,W1ABC",
              }));
    EXPECT_EQ(counts.hd_lines, 11);
    EXPECT_EQ(counts.hd_short, 1);
    EXPECT_EQ(counts.hd_not_active, 1);
    EXPECT_EQ(counts.hd_not_amateur, 1);
    EXPECT_EQ(counts.hd_bad_callsign, 1);
    EXPECT_EQ(counts.hd_repeated, 1);
    EXPECT_EQ(counts.en_lines, 10);
    EXPECT_EQ(counts.en_short, 1);
    EXPECT_EQ(counts.en_not_licensee, 1);
    EXPECT_EQ(counts.en_no_licence, 1);
    EXPECT_EQ(counts.en_repeated, 1);
    EXPECT_EQ(counts.am_lines, 8);
    EXPECT_EQ(counts.am_short, 1);
    EXPECT_EQ(counts.am_no_licence, 1);
    EXPECT_EQ(counts.am_repeated, 1);
    EXPECT_EQ(counts.without_amateur, 1);
    EXPECT_EQ(counts.records, 6);
    EXPECT_EQ(counts.redirects, 2);
    EXPECT_EQ(counts.previous_held, 1);
    EXPECT_EQ(counts.previous_older, 1);
    EXPECT_EQ(uls_summary(counts, "callbk"),
              "Records written: 8 to callbkc.dat (2 redirects), 6 each to callbkn.dat, callbks.dat "
              "and callbkz.dat\n"
              "Lines skipped in HD.dat: 1 short, 1 not amateur, 1 not active, 1 callsign does not "
              "fit, 1 identifier repeated\n"
              "Lines skipped in EN.dat: 1 short, 1 no active licence, 1 not the licensee, 1 "
              "licensee repeated\n"
              "Lines skipped in AM.dat: 1 short, 1 no active licence, 1 repeated\n"
              "Active licences skipped: none\n"
              "Active licences without AM line (no class): 1 written\n"
              "Previous callsigns not redirected: 1 held by an active licence, 1 named by a newer "
              "licence\n");
}

TEST_F(Uls, NewestGrantHoldsARepeatedCallsignAndLicencesWithoutLicenseeAreSkipped)
{
    scratch_folder folder;
    folder.write("hd.dat", hd("1", "W1AA", "A", "HA", "01/01/2015", "") +
                               hd("2", "W1AA", "A", "HA", "01/01/2020", "") +
                               hd("3", "W1BB", "A", "HA", "01/01/2020", ""));
    folder.write("EN.dat", uls_line("EN", 20, {{2, "1"}, {6, "L"}, {11, "Older"}}) +
                               uls_line("EN", 20, {{2, "2"}, {6, "L"}, {11, "Newer"}}));
    folder.write("AM.DAT", am("1", "W1AA", "E") + am("2", "W1AA", "G"));
    record_set set;
    uls_counts counts;
    std::string reason;
    ASSERT_EQ(read_uls(folder.path, set, counts, nullptr, reason), 0) << reason;
    EXPECT_EQ(lines_of(set), (std::vector<std::string>{"W 1AA ,NEWER,,,,,20001,,,,,,G,,"}));
    EXPECT_EQ(counts.hd_older_callsign, 1);
    EXPECT_EQ(counts.en_no_licence, 1);
    EXPECT_EQ(counts.am_no_licence, 1);
    EXPECT_EQ(counts.without_entity, 1);
}

TEST_F(Uls, AMissingFileIsNamed)
{
    scratch_folder folder;
    folder.write("HD.dat", hd("1", "W1AA", "A", "HA", "01/01/2015", ""));
    folder.write("AM.dat", "");
    record_set set;
    uls_counts counts;
    std::string reason;
    EXPECT_EQ(read_uls(folder.path, set, counts, nullptr, reason), -1);
    EXPECT_EQ(reason, "cannot read " + folder.path + "/EN.dat: No such file or directory");
}
