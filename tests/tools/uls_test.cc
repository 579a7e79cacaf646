// The licence-file import: dates, cleaned fields, the join of the three
// files into records, redirects from previous callsigns, and what is
// skipped and counted.
#include "uls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scratch_folder.h"
#include "uls_lines.h"
#include "zip_writer.h"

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
        {"Nguy\xe1\xbb\x85n", 31, "NGUYEN"},                   // beyond Latin Extended-A
        {"L\xc3\xaa \xc4\x90\xe1\xbb\xa9\x63", 31, "LE DUC"},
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
                     "HD|1006|0001006||W2SH|A\n" +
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
            "EN|1010|0001010||W4NOA\n" +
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

TEST(UlsSummary, CountsOfOneTakeTheSingular)
{
    struct {
        long redirects, added;
        const char* redirect_text;
        const char* update_text;
    } cases[] = {
        {1, 1, "(1 redirect)", "Update day: 1 licence added, 0 changed, 0 removed\n"},
        {0, 0, "(0 redirects)", "Update day: 0 licences added, 0 changed, 0 removed\n"},
        {2, 3, "(2 redirects)", "Update day: 3 licences added, 0 changed, 0 removed\n"},
    };
    for (auto& c : cases) {
        uls_counts counts;
        counts.records = 4;
        counts.redirects = c.redirects;
        counts.updates.push_back({"day", c.added, 0, 0});
        std::string summary = uls_summary(counts, "callbk");
        EXPECT_NE(summary.find(c.redirect_text), std::string::npos) << summary;
        EXPECT_NE(summary.find(c.update_text), std::string::npos) << summary;
    }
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
    EXPECT_EQ(reason, "cannot read " + (std::filesystem::path(folder.path) / "EN.dat").string() +
                          ": No such file or directory");
}

namespace {

std::string en(const std::string& id, const std::string& call, const std::string& last,
               const std::string& city, const std::string& state, const std::string& zip,
               int count = 30)
{
    return uls_line("EN", count, {{2, id}, {5, call}, {6, "L"}, {9, "Pat"}, {11, last},
                                  {17, city}, {18, state}, {19, zip}, {23, "0001234567"}});
}

struct uls_run {
    record_set set;
    uls_counts counts;
    std::string reason;
    int result = 0;
};

uls_run run_uls(const std::string& source, const std::vector<std::string>& updates = {})
{
    uls_run run;
    run.result = read_uls(source, updates, run.set, run.counts, nullptr, run.reason);
    return run;
}

void write_source(const scratch_folder& folder, const std::string& name, const std::string& hd_lines,
                  const std::string& en_lines, const std::string& am_lines)
{
    std::filesystem::create_directories(folder.path + "/" + name);
    folder.write(name + "/HD.dat", hd_lines);
    folder.write(name + "/EN.dat", en_lines);
    folder.write(name + "/AM.dat", am_lines);
}

}  // namespace

TEST_F(Uls, NineDigitZipCodesAreWrittenWithTheirDash)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"021011234", "02101-1234"}, {"02101", "02101"}, {"02101-1234", "02101-1234"},
        {" 021011234 ", "02101-1234"}, {"0210112345", "0210112345"}, {"k1a 0b1", "K1A 0B1"},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(uls_zip(c.in), c.out) << c.in;
}

TEST_F(Uls, RecordsBrokenOverLinesAreJoinedWithABlank)
{
    scratch_folder folder;
    std::string broken_lf = en("1", "W1AA", "Smith", "Boston", "MA", "02101");
    broken_lf.replace(broken_lf.find("Boston"), 6, "Bos\nton");
    std::string broken_crlf = en("2", "W2BB", "Jones", "Albany", "NY", "12207");
    broken_crlf.replace(broken_crlf.find("Jones"), 5, "Jo\r\nnes");
    write_source(folder, "dump",
                 hd("1", "W1AA", "A", "HA", "01/01/2020", "") + hd("2", "W2BB", "A", "HA", "01/01/2020", ""),
                 broken_lf + broken_crlf, am("1", "W1AA", "E") + am("2", "W2BB", "G"));
    uls_run run = run_uls(folder.path + "/dump");
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set), (std::vector<std::string>{
                                     "W 1AA ,SMITH,,PAT,,,20001,,,BOS TON,MA,02101,E,,",
                                     "W 2BB ,JO NES,,PAT,,,20001,,,ALBANY,NY,12207,G,,",
                                 }));
    EXPECT_EQ(run.counts.en_lines, 2);
    EXPECT_EQ(run.counts.en_joined, 2);
    EXPECT_EQ(run.counts.en_short, 0);
    EXPECT_NE(uls_summary(run.counts, "callbk").find("Records broken over lines, lines joined: 2 in EN.dat\n"),
              std::string::npos);
}

TEST_F(Uls, FieldsArePlacedOnlyWhereTheirPlaceIsCertain)
{
    scratch_folder folder;
    // A club's name with a stray separator: only one place makes every
    // field of fixed form right.
    std::string club = uls_line("EN", 31, {{2, "1"}, {5, "N1CLB"}, {6, "L"}, {8, "Newington Radio"},
                                           {9, "Club"}, {17, "225 Main St"}, {18, "Newington"},
                                           {19, "CT"}, {20, "06111"}, {24, "0001234567"}});
    // A person's names with one: two places make every field right, and
    // the entity name, which holds the names, tells which.
    std::string person = uls_line("EN", 31, {{2, "2"}, {5, "W2XY"}, {6, "L"}, {8, "Smith"}, {9, "John"},
                                             {10, "John"}, {12, "Smith"}, {18, "Boston"}, {19, "MA"},
                                             {20, "02101"}, {24, "0001234567"}});
    // A layout grown by two fields at its end is read as it is.
    std::string grown = en("3", "K3GR", "Grant", "Dover", "DE", "19901", 32);
    // An HD line with a stray in its file number.
    std::string hd_shifted = "HD|4|00|04||K4SH|A|HA|01/01/2020||" + std::string(50, '|') + "\n";
    // A line one field short of its layout with a stray in the street or
    // the city: as many fields as the layout, yet the city is not ST; the
    // two are left out, the state and zip code placed.
    std::string short_line = uls_line("EN", 30, {{2, "5"}, {5, "W5ST"}, {6, "L"}, {9, "Al"}, {11, "Reed"},
                                                 {16, "12 Main"}, {17, "St"}, {18, "Reno"}, {19, "NV"},
                                                 {20, "89501"}, {24, "0001234567"}, {25, "I"}});
    // A whole line with a stray in its PO box, which shifts only the FRN
    // and what follows.
    std::string box = uls_line("EN", 31, {{2, "6"}, {5, "W6BX"}, {6, "L"}, {9, "Bo"}, {11, "Cox"},
                                          {17, "Elko"}, {18, "NV"}, {19, "89801"}, {20, "12"},
                                          {21, "34"}, {24, "0001234567"}, {25, "I"}});
    std::string hd_lines;
    for (const char* id : {"1", "2", "3", "5", "6"})
        hd_lines += hd(id, std::string(id) == "1" ? "N1CLB" : std::string(id) == "2" ? "W2XY"
                           : std::string(id) == "3" ? "K3GR" : std::string(id) == "5" ? "W5ST" : "W6BX",
                       "A", "HA", "01/01/2020", "");
    write_source(folder, "dump", hd_lines + hd_shifted,
                 club + person + grown + uls_line("EN", 30, {{2, "4"}, {6, "L"}, {11, "Shift"}}) +
                     short_line + box,
                 am("1", "N1CLB", "") + am("2", "W2XY", "E") + am("3", "K3GR", "G") +
                     uls_line("AM", 19, {{2, "3"}, {5, "K3GR"}, {6, "General"}, {7, "G"}}));
    uls_run run = run_uls(folder.path + "/dump");
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set), (std::vector<std::string>{
                                     "N 1CLB,NEWINGTON RADIO CLUB,,,,,20001,,225 MAIN ST,NEWINGTON,CT,06111,,,",
                                     "W 2XY ,SMITH,,JOHN,,,20001,,,BOSTON,MA,02101,E,,",
                                     "K 3GR ,GRANT,,PAT,,,20001,,,DOVER,DE,19901,G,,",
                                     "K 4SH ,SHIFT,,,,,20001,,,,,,,,",
                                     "W 5ST ,REED,,AL,,,20001,,,,NV,89501,,,",
                                     "W 6BX ,COX,,BO,,,20001,,PO BOX 12 34,ELKO,NV,89801,,,",
                                 }));
    EXPECT_EQ(run.counts.shifted_repaired, 4);
    EXPECT_EQ(run.counts.shifted_in_doubt, 1);
    EXPECT_EQ(run.counts.shifted_skipped, 0);
    EXPECT_EQ(run.counts.without_entity, 0);
    std::string dump = (std::filesystem::path(folder.path + "/dump") / "").string();
    EXPECT_NE(uls_summary(run.counts, "callbk")
                  .find("Lines with shifted fields: 4 repaired, 1 written without the fields in doubt\n"
                        "Fields left empty: street 1, city 1\n"
                        "  K4SH: " + dump + "HD.dat line 6, repaired\n"
                        "  N1CLB: " + dump + "EN.dat line 1, repaired\n"
                        "  W2XY: " + dump + "EN.dat line 2, repaired\n"
                        "  W5ST: " + dump + "EN.dat line 5, written without street, city\n"
                        "  W6BX: " + dump + "EN.dat line 6, repaired\n"),
              std::string::npos)
        << uls_summary(run.counts, "callbk");

    // In a daily, a line in doubt still replaces the licensee's old line.
    write_source(folder, "day", "",
                 uls_line("EN", 31, {{2, "6"}, {5, "W6BX"}, {6, "L"}, {9, "Bo"}, {11, "Cox"},
                                     {16, "9 Elm"}, {17, "Ave"}, {18, "Ely"}, {19, "NV"}, {20, "89301"},
                                     {24, "0001234567"}, {25, "I"}}),
                 "");
    run = run_uls(folder.path + "/dump", {folder.path + "/day"});
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set).back(), "W 6BX ,COX,,BO,,,20001,,,,NV,89301,,,");

    // Of the lines repaired only the first ten are named; every line
    // written without fields in doubt is.
    std::string many, many_in_doubt;
    for (int i = 0; i < 12; ++i) {
        many += hd_shifted;
        many_in_doubt += short_line;
    }
    write_source(folder, "many", many, many_in_doubt, "");
    run = run_uls(folder.path + "/many");
    EXPECT_EQ(run.counts.shifted_repaired, 12);
    EXPECT_EQ(run.counts.shifted_in_doubt, 12);
    EXPECT_EQ(run.counts.shifted.size(), uls_shifted_named + 12);
    EXPECT_EQ(run.counts.left_empty, (std::map<std::string, long>{{"street", 12}, {"city", 12}}));
}

// The same lines with fields appended at their end are read exactly as
// without them, fields of their own that are malformed included.
TEST_F(Uls, AppendedFieldsChangeNothing)
{
    std::vector<std::string> en_lines = {
        en("1", "W1AA", "Able", "Boston", "MA", "02101"),
        en("2", "W1AB", "Baker", "Boston", "MA", "1234"),
        en("3", "W1AC", "Cole", "Boston", "N.", "02101"),
        uls_line("EN", 30, {{2, "4"}, {5, "W1AD"}, {6, "L"}, {11, "Dunn"}, {18, "MA"}, {23, "123456789"}}),
        uls_line("EN", 30, {{2, "5"}, {5, "W1AE"}, {6, "L"}, {11, "Eddy"}, {16, "12 Main"}, {17, "St"},
                            {18, "Reno"}, {19, "NV"}, {20, "89501"}, {23, "0001234567"}, {24, "I"}}),
        uls_line("EN", 29, {{2, "6"}, {5, "W1AF"}, {6, "L"}, {11, "Fox"}, {17, "Reno"}, {18, "NV"}}),
        uls_line("EN", 30, {{2, "7"}, {5, "W1AG"}, {6, "L"}, {11, "Gray"}, {18, "NV"}, {26, "Q7"}}),
    };
    std::vector<std::string> hd_lines, am_lines;
    for (int i = 1; i <= 7; ++i) {
        std::string id = std::to_string(i);
        std::string call = "W1A" + std::string(1, static_cast<char>('A' + i - 1));
        hd_lines.push_back(hd(id, call, "A", "HA", i == 7 ? "02/30/2020" : "01/01/2020", "13/01/2030"));
        am_lines.push_back(am(id, call, i == 3 ? "Extra" : "E"));
    }
    auto joined = [](const std::vector<std::string>& lines, const std::string& appended) {
        std::string text;
        for (const std::string& line : lines)
            text += line.substr(0, line.size() - 1) + appended + "\n";
        return text;
    };
    scratch_folder folder;
    std::vector<std::vector<std::string>> results;
    std::vector<long> shifted;
    for (const char* appended : {"", "|X", "|1|2|3"}) {
        std::string name = std::string("dump") + std::to_string(results.size());
        write_source(folder, name, joined(hd_lines, appended), joined(en_lines, appended),
                     joined(am_lines, appended));
        uls_run run = run_uls(folder.path + "/" + name);
        ASSERT_EQ(run.result, 0) << run.reason;
        results.push_back(lines_of(run.set));
        shifted.push_back(run.counts.shifted_repaired * 100 + run.counts.shifted_in_doubt * 10 +
                          run.counts.shifted_skipped);
    }
    EXPECT_EQ(results[0].size(), 7u);
    // A state that is not two letters is left out, as the manual says.
    EXPECT_EQ(results[0][2], "W 1AC ,COLE,,PAT,,,20001,,,BOSTON,,02101,E,,");
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
    EXPECT_EQ(shifted[1], shifted[0]);
    EXPECT_EQ(shifted[2], shifted[0]);
    EXPECT_EQ(shifted[0], 10);   // only the stray in W1AE's street, or its city
}

TEST_F(Uls, UpdatesReplaceTheLinesOfTheirIdentifiersTypeByType)
{
    scratch_folder folder;
    write_source(folder, "weekly",
                 hd("1", "W1AA", "A", "HA", "01/01/2020", "") + hd("2", "W2BB", "A", "HA", "01/01/2020", "") +
                     hd("3", "W3CC", "A", "HA", "01/01/2020", "") + hd("5", "N5NEW", "A", "HV", "01/01/2021", "") +
                     hd("7", "K7EXP", "E", "HA", "01/01/2010", ""),
                 en("1", "W1AA", "Able", "Boston", "MA", "02101") + en("2", "W2BB", "Baker", "Albany", "NY", "12207") +
                     en("3", "W3CC", "Charlie", "Dover", "DE", "19901") +
                     en("5", "N5NEW", "Echo", "Austin", "TX", "78701") +
                     en("7", "K7EXP", "Golf", "Reno", "NV", "89501"),
                 am("1", "W1AA", "T") + am("2", "W2BB", "G") + am("3", "W3CC", "T") +
                     am("5", "N5NEW", "E", "K5PRE", "G") + am("7", "K7EXP", "T"));
    // Day 1: W1AA moves, W2BB upgrades, W3CC is cancelled, W6NEW is new and
    // the expired K7EXP is renewed (its licensee line is still the weekly one).
    write_source(folder, "day1",
                 hd("3", "W3CC", "C", "HA", "01/01/2020", "") + hd("6", "W6NEW", "A", "HA", "06/01/2024", "") +
                     hd("7", "K7EXP", "A", "HA", "06/02/2024", ""),
                 en("1", "W1AA", "Able", "Denver", "CO", "80202") + en("6", "W6NEW", "Fox", "Salem", "OR", "97301"),
                 am("2", "W2BB", "E") + am("6", "W6NEW", "T"));
    // Day 2: W1AA takes the callsign AB1CD, and N5NEW is cancelled, so its
    // previous callsign no longer redirects.
    write_source(folder, "day2",
                 hd("1", "AB1CD", "A", "HV", "06/03/2024", "") + hd("5", "N5NEW", "C", "HV", "01/01/2021", ""),
                 "", am("1", "AB1CD", "T", "W1AA", "T"));
    uls_run run = run_uls(folder.path + "/weekly", {folder.path + "/day1", folder.path + "/day2"});
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set), (std::vector<std::string>{
                                     "AB1CD ,ABLE,,PAT,,,24155,,,DENVER,CO,80202,T,W1AA,T",
                                     "W 2BB ,BAKER,,PAT,,,20001,,,ALBANY,NY,12207,E,,",
                                     "W 6NEW,FOX,,PAT,,,24153,,,SALEM,OR,97301,T,,",
                                     "K 7EXP,GOLF,,PAT,,,24154,,,RENO,NV,89501,T,,",
                                     "W 1AA ,AB1CD",
                                 }));
    ASSERT_EQ(run.counts.updates.size(), 2u);
    EXPECT_EQ(run.counts.updates[0].source, folder.path + "/day1");
    EXPECT_EQ(run.counts.updates[0].added, 2);
    EXPECT_EQ(run.counts.updates[0].changed, 2);
    EXPECT_EQ(run.counts.updates[0].removed, 1);
    EXPECT_EQ(run.counts.updates[1].added, 0);
    EXPECT_EQ(run.counts.updates[1].changed, 1);
    EXPECT_EQ(run.counts.updates[1].removed, 1);
    EXPECT_NE(uls_summary(run.counts, "callbk")
                  .find("Update " + folder.path + "/day1: 2 licences added, 2 changed, 1 removed\n"
                        "Update " + folder.path + "/day2: 0 licences added, 1 changed, 1 removed\n"),
              std::string::npos);
}

TEST_F(Uls, ArchivesAreReadAsPublishedOrRefusedByName)
{
    if (!zip_archives_built)
        GTEST_SKIP() << "this kavbuild reads no zip archives";
    scratch_folder folder;
    std::string hd_lines, en_lines, am_lines;
    for (int i = 0; i < 2000; ++i) {
        std::string id = std::to_string(1000 + i);
        std::string call = "W" + std::to_string(i % 10) + std::string(1, static_cast<char>('A' + i % 26)) +
                           std::string(1, static_cast<char>('A' + i / 26 % 26)) +
                           std::string(1, static_cast<char>('A' + i / 676 % 26));
        hd_lines += hd(id, call, "A", "HA", "01/01/2020", "01/01/2030");
        en_lines += en(id, call, "Name" + id, "Boston", "MA", "02101");
        am_lines += am(id, call, "E");
    }
    write_source(folder, "dump", hd_lines, en_lines, am_lines);
    uls_run unpacked = run_uls(folder.path + "/dump");
    ASSERT_EQ(unpacked.result, 0) << unpacked.reason;

    // Names in any case, in a folder of the archive, other members passed by.
    std::string weekly = folder.path + "/l_amat.zip";
    ASSERT_EQ(write_zip(weekly, {{"counts", "x"}, {"l_amat/hd.dat", hd_lines}, {"CO.dat", "CO|1\n"},
                                 {"l_amat/En.DAT", en_lines}, {"l_amat/AM.dat", am_lines}}),
              0);
    uls_run packed = run_uls(weekly);
    ASSERT_EQ(packed.result, 0) << packed.reason;
    EXPECT_EQ(lines_of(packed.set), lines_of(unpacked.set));
    EXPECT_EQ(packed.counts.records, 2000);

    // A cut archive, a missing member, a file that is no archive.
    std::string whole = folder.path + "/whole.zip";
    ASSERT_EQ(write_zip(whole, {{"HD.dat", hd_lines}, {"EN.dat", en_lines}, {"AM.dat", am_lines}}), 0);
    auto bytes_of = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Cut halfway through the first member's data.
    ASSERT_EQ(write_zip(folder.path + "/hd_only.zip", {{"HD.dat", hd_lines}}), 0);
    folder.write("cut.zip", bytes_of(whole).substr(0, bytes_of(folder.path + "/hd_only.zip").size() / 2));
    folder.write("text.zip", "HD|1|not an archive\n");
    ASSERT_EQ(write_zip(folder.path + "/no_am.zip", {{"HD.dat", hd_lines}, {"EN.dat", en_lines}}), 0);
    struct {
        const char* name;
        std::string reason;
    } refusals[] = {
        // The archive library says how it is damaged.
        {"cut.zip", "cannot read HD.dat from " + folder.path + "/cut.zip: "},
        {"no_am.zip", folder.path + "/no_am.zip holds no AM.dat"},
        {"text.zip", "cannot read " + folder.path + "/text.zip: not a zip archive"},
        {"missing.zip", "cannot read " + folder.path + "/missing.zip: No such file or directory"},
    };
    for (auto& r : refusals) {
        auto same = [&](const std::string& reason) {
            return r.reason.back() == ' ' ? reason.rfind(r.reason, 0) == 0 && reason.size() > r.reason.size()
                                          : reason == r.reason;
        };
        uls_run run = run_uls(folder.path + "/" + r.name);
        EXPECT_EQ(run.result, -1) << r.name;
        EXPECT_TRUE(same(run.reason)) << run.reason;
        EXPECT_TRUE(run.set.records.empty());
        // An update is checked as the full source is.
        run = run_uls(weekly, {folder.path + "/" + r.name});
        EXPECT_EQ(run.result, -1) << r.name;
        EXPECT_TRUE(same(run.reason)) << run.reason;
    }
}

TEST_F(Uls, RecordsAreWholeAcrossTheReadBuffersEdges)
{
    // EN lines of 267 bytes: the first read buffer (4 MiB) ends one byte
    // into line 15709, so that the look at the next line's start needs the
    // next buffer. Past it every seventh line is broken, so that breaks fall
    // on later edges too.
    scratch_folder folder;
    std::string hd_lines, en_lines;
    constexpr int licences = 40000;
    constexpr std::size_t line_length = 267;
    constexpr int first_edge = 15709;       // (4 MiB - 1) / 267
    long broken = 0;
    for (int i = 0; i < licences; ++i) {
        std::string id = std::to_string(100000 + i);
        std::string call = "K" + std::to_string(i % 10) + std::string(1, static_cast<char>('A' + i % 26)) +
                           std::string(1, static_cast<char>('A' + i / 26 % 26)) +
                           std::string(1, static_cast<char>('A' + i / 676 % 26));
        hd_lines += hd(id, call, "A", "HA", "01/01/2020", "");
        std::string line = en(id, call, "Name", "Town", "NY", "12207");
        ASSERT_LT(line.size(), line_length);
        line.insert(line.find("|Pat|") + 4, std::string(line_length - line.size(), 'x'));
        if (i > first_edge && i % 7 == 3) {
            line.replace(line.find("Town"), 4, "To\r\nwn");
            ++broken;
        }
        en_lines += line;
    }
    ASSERT_EQ(en_lines.find("EN|" + std::to_string(100000 + first_edge)),
              static_cast<std::size_t>(first_edge) * line_length);
    write_source(folder, "dump", hd_lines, en_lines, "");
    uls_run run = run_uls(folder.path + "/dump");
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(run.counts.records, licences);
    EXPECT_EQ(run.counts.en_lines, licences);
    EXPECT_EQ(run.counts.en_joined, broken);
    EXPECT_EQ(run.counts.en_short + run.counts.en_other_type + run.counts.without_entity, 0);
    long broken_cities = 0;
    for (const built_record& r : run.set.records)
        broken_cities += record_field_text(run.set, r, city) == "TO WN";
    EXPECT_EQ(broken_cities, broken);
}

// A member of any content ends the import with its name and line, in
// bounded memory: a line or a record over lines past the longest a licence
// file may hold, a NUL byte, a first line of another type. A byte-order
// mark before the first line is passed over.
TEST_F(Uls, MembersThatAreNoLicenceFileAreRefusedByName)
{
    scratch_folder folder;
    const std::string good_hd = hd("1", "W1AA", "A", "HA", "01/01/2020", "");
    const std::string good_en = en("1", "W1AA", "Able", "Boston", "MA", "02101");
    std::string joined_lines = "EN|2|";
    while (joined_lines.size() <= uls_longest_record)
        joined_lines += "\n" + std::string(99, 'y');
    struct {
        const char* name;
        std::string hd_text, en_text, am_text;
        std::string reason;   // after the member's path
    } cases[] = {
        {"long", "HD|1|" + std::string(uls_longest_record, 'x') + "\n", good_en, "",
         "HD.dat:1: a line of more than 1048576 bytes; it is no licence file"},
        {"joined", good_hd, good_en + joined_lines + "\n", "",
         "EN.dat:2: a record of more than 1048576 bytes over its lines; it is no licence file"},
        {"nul_byte", good_hd, good_en, std::string("AM|1|\0|", 7), "AM.dat: byte 5 is a NUL byte; it is no licence file"},
        {"other", good_hd, "HD|1|\n" + good_en, "",
         "EN.dat: its first line does not begin with EN|; it is no licence file of its name"},
    };
    // (No folder is named "nul": that is a device on Windows.)
    for (auto& c : cases) {
        write_source(folder, c.name, c.hd_text, c.en_text, c.am_text);
        uls_run run = run_uls(folder.path + "/" + c.name);
        EXPECT_EQ(run.result, -1) << c.name;
        EXPECT_EQ(run.reason, (std::filesystem::path(folder.path + "/" + c.name) / c.reason.substr(0, 6)).string() +
                                  c.reason.substr(6))
            << c.name;
    }

    write_source(folder, "marked", "\xEF\xBB\xBF" + good_hd, "\xEF\xBB\xBF" + good_en, "\xEF\xBB\xBF");
    uls_run run = run_uls(folder.path + "/marked");
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set), std::vector<std::string>{"W 1AA ,ABLE,,PAT,,,20001,,,BOSTON,MA,02101,,,"});
}

// A line may lack empty fields at its end: they read as empty, and the
// line is taken. Only a line that ends before the field telling whether it
// is taken is short.
TEST_F(Uls, LinesEndingEarlyReadTheirMissingFieldsAsEmpty)
{
    scratch_folder folder;
    auto ending_at = [](std::string line, int fields) {
        std::size_t at = 0;
        for (int i = 0; i < fields && at != std::string::npos; ++i)
            at = line.find('|', at + 1);
        return line.substr(0, at) + "\n";
    };
    write_source(folder, "weekly",
                 hd("1004", "W4OLD", "A", "HA", "01/01/2020", "") +
                     hd("1005", "WE5THK", "A", "HA", "01/01/2020", "") +
                     "HD|1006|0001006||W6HD|A|HA\n" + "HD|1007|0001007||W7SH|A\n",
                 en("1004", "W4OLD", "Able", "Boston", "MA", "02101") +
                     ending_at(en("1005", "WE5THK", "Baker", "Austin", "TX", "78701"), 19) +
                     en("1006", "W6HD", "Cole", "Reno", "NV", "89501") + "EN|1007|0001007||W7SH\n",
                 "AM|1005|||WE5THK|T|C|4||||||N\n" + std::string("AM|1004|||W4OLD\n"));
    // A daily moves W4OLD with a line that ends at its zip code.
    write_source(folder, "day", "", ending_at(en("1004", "W4OLD", "Able", "Denver", "CO", "80202"), 19), "");
    uls_run run = run_uls(folder.path + "/weekly", {folder.path + "/day"});
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set), (std::vector<std::string>{
                                     "W 4OLD,ABLE,,PAT,,,20001,,,DENVER,CO,80202,,,",
                                     "WE5THK,BAKER,,PAT,,,20001,,,AUSTIN,TX,78701,T,,",
                                     "W 6HD ,COLE,,PAT,,,,,,RENO,NV,89501,,,",
                                 }));
    EXPECT_EQ(run.counts.hd_short, 1);
    EXPECT_EQ(run.counts.en_short, 1);
    EXPECT_EQ(run.counts.am_short, 0);
    EXPECT_EQ(run.counts.without_amateur, 1);
    EXPECT_EQ(run.counts.shifted_repaired + run.counts.shifted_in_doubt + run.counts.shifted_skipped, 0);
    EXPECT_EQ(run.counts.updates[0].changed, 1);
}

// Of two active licences of one callsign, the newer one without a licensee
// does not hide the older one with its licensee.
TEST_F(Uls, ANewerLicenceWithoutLicenseeLeavesTheCallsignToTheOlder)
{
    scratch_folder folder;
    write_source(folder, "dump",
                 hd("1", "W1AA", "A", "HA", "01/01/2015", "") + hd("2", "W1AA", "A", "HA", "01/01/2020", "") +
                     hd("3", "W1BB", "A", "HA", "01/01/2020", ""),
                 en("1", "W1AA", "Older", "Boston", "MA", "02101"),
                 am("1", "W1AA", "E", "KA1OLD", "G") + am("2", "W1AA", "G"));
    uls_run run = run_uls(folder.path + "/dump");
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set), (std::vector<std::string>{
                                     "W 1AA ,OLDER,,PAT,,,15001,,,BOSTON,MA,02101,E,KA1OLD,G",
                                     "KA1OLD,W1AA",
                                 }));
    EXPECT_EQ(run.counts.without_entity, 2);
    EXPECT_EQ(run.counts.hd_older_callsign, 0);
    EXPECT_EQ(run.counts.am_no_licence, 1);
}

// The names of a person are placed by the entity name that holds them, a
// name in doubt is never replaced by the entity name, two separators side
// by side read as any other strays, a club's licensee id is a field of
// fixed form, and a line that no reading mends keeps only what is certain.
TEST_F(Uls, NamesAndClubsAreReadByEveryFieldOfFixedForm)
{
    scratch_folder folder;
    auto licensee = [](const std::string& id, const std::string& call, std::map<int, std::string> values) {
        values.insert({{2, id}, {5, call}, {6, "L"}, {23, "0001234567"}});
        return uls_line("EN", 30, values);
    };
    std::map<std::string, std::string> calls = {
        {"1", "W1TL"}, {"2", "W2CR"}, {"3", "W3CL"}, {"4", "W4CL"}, {"5", "W5ST"},
    };
    std::string hd_lines, am_lines;
    for (auto& [id, call] : calls) {
        hd_lines += hd(id, call, "A", "HA", "01/01/2020", "");
        am_lines += am(id, call, "E");
    }
    std::string en_lines =
        // A stray in the street: the street and city are in doubt, the names are not.
        licensee("1", "W1TL", {{8, "Taylor, Linda W, III"}, {9, "Linda"}, {10, "W"}, {11, "Taylor"},
                               {12, "III"}, {16, "1 Main|St"}, {17, "Reno"}, {18, "NV"}, {19, "89501"},
                               {24, "I"}}) +
        licensee("2", "W2CR", {{8, "Cooper ||, Raymond P"}, {9, "Raymond"}, {10, "P"}, {11, "Cooper"},
                               {16, "9 Oak Ave"}, {17, "Elko"}, {18, "NV"}, {19, "89801"}, {20, "55"},
                               {24, "I"}}) +
        licensee("3", "W3CL", {{7, "L00123456"}, {8, "Reno Radio Club"}, {16, "1 Main|St"}, {17, "Reno"},
                               {18, "NV"}, {19, "89501"}, {24, "B"}}) +
        licensee("4", "W4CL", {{7, "L00123457"}, {8, "Elko Radio Club"}, {16, "2 Elm St"}, {17, "El|ko"},
                               {18, "NV"}, {19, "89801"}, {24, "B"}}) +
        // Three strays in the street: no reading of two mends it.
        licensee("5", "W5ST", {{9, "Al"}, {11, "Reed"}, {16, "1|2|3|Main St"}, {17, "Reno"}, {18, "NV"},
                               {19, "89501"}, {24, "I"}});
    write_source(folder, "dump", hd_lines, en_lines, am_lines);
    uls_run run = run_uls(folder.path + "/dump");
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set), (std::vector<std::string>{
                                     "W 1TL ,TAYLOR,III,LINDA,W,,20001,,,,NV,89501,E,,",
                                     "W 2CR ,COOPER,,RAYMOND,P,,20001,,9 OAK AVE,ELKO,NV,89801,E,,",
                                     "W 3CL ,RENO RADIO CLUB,,,,,20001,,,,NV,89501,E,,",
                                     "W 4CL ,ELKO RADIO CLUB,,,,,20001,,,,NV,89801,E,,",
                                     "W 5ST ,REED,,AL,,,20001,,,,,,E,,",
                                 }));
    std::string dump = (std::filesystem::path(folder.path + "/dump") / "").string();
    EXPECT_NE(uls_summary(run.counts, "callbk")
                  .find("Lines with shifted fields: 1 repaired, 4 written without the fields in doubt\n"
                        "Fields left empty: street 4, city 4, state 1, zip code 1, PO box 1\n"
                        "  W1TL: " + dump + "EN.dat line 1, written without street, city\n"
                        "  W2CR: " + dump + "EN.dat line 2, repaired\n"
                        "  W3CL: " + dump + "EN.dat line 3, written without street, city\n"
                        "  W4CL: " + dump + "EN.dat line 4, written without street, city\n"
                        "  W5ST: " + dump + "EN.dat line 5, written without street, city, state, zip code, "
                        "PO box\n"),
              std::string::npos)
        << uls_summary(run.counts, "callbk");
}

// Every field of fixed form helps place a stray: a suffix of the short
// list, a telephone number, a city without digits; and a PO box never
// stands for a street in doubt.
TEST_F(Uls, FixedFormsOfEveryKindPlaceTheStray)
{
    scratch_folder folder;
    auto licensee = [](const std::string& id, const std::string& call, std::map<int, std::string> values) {
        values.insert({{2, id}, {5, call}, {6, "L"}, {23, "0001234567"}, {24, "I"}});
        return uls_line("EN", 30, values);
    };
    std::string hd_lines;
    for (const char* id : {"1", "2", "3", "4"})
        hd_lines += hd(id, "W" + std::string(id) + "FF", "A", "HA", "01/01/2020", "");
    std::string en_lines =
        // The flat after the stray holds a digit: it is the street's.
        licensee("1", "W1FF", {{9, "Al"}, {11, "Reed"}, {16, "12 Main St|Apt 4"}, {17, "Reno"}, {18, "NV"},
                               {19, "89501"}}) +
        // In doubt over street and city: the PO box is not written in the
        // street's place.
        licensee("2", "W2FF", {{9, "Bo"}, {11, "Cox"}, {16, "9 Oak|Ave"}, {17, "Elko"}, {18, "NV"},
                               {19, "89801"}, {20, "55"}}) +
        // A suffix of the list and the telephone number tell a stray in the
        // last name from one in the first.
        licensee("3", "W3FF", {{9, "Cy"}, {11, "Van|Dyke"}, {12, "Jr"}, {13, "7025551234"}, {16, "1 Elm St"},
                               {17, "Ely"}, {18, "NV"}, {19, "89301"}}) +
        // Nothing of fixed form tells "4 Pine Rd Las" and "Vegas" from
        // "4 Pine Rd" and "Las Vegas": both are left out.
        licensee("4", "W4FF", {{9, "Di"}, {11, "Fox"}, {15, "di@example.net"}, {16, "4 Pine Rd"},
                               {17, "Las|Vegas"}, {18, "NV"}, {19, "89101"}});
    write_source(folder, "dump", hd_lines, en_lines, "");
    uls_run run = run_uls(folder.path + "/dump");
    ASSERT_EQ(run.result, 0) << run.reason;
    EXPECT_EQ(lines_of(run.set), (std::vector<std::string>{
                                     "W 1FF ,REED,,AL,,,20001,,12 MAIN ST APT 4,RENO,NV,89501,,,",
                                     "W 2FF ,COX,,BO,,,20001,,,,NV,89801,,,",
                                     "W 3FF ,VAN DYKE,JR,CY,,,20001,,1 ELM ST,ELY,NV,89301,,,",
                                     "W 4FF ,FOX,,DI,,,20001,,,,NV,89101,,,",
                                 }));
    EXPECT_EQ(run.counts.shifted_repaired, 2);
    EXPECT_EQ(run.counts.shifted_in_doubt, 2);
}
