// The Canadian certificate import: class letters, postal codes, the records
// made from a list in the published layout, and the lists refused.
#include "ised.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scratch_folder.h"
#include "ised_lines.h"
#include "zip_writer.h"

namespace {

std::vector<std::string> lines_of(const record_set& set)
{
    std::vector<std::string> lines;
    for (auto& r : set.records)
        lines.push_back(set.text.substr(r.offset, r.length));
    return lines;
}

const std::vector<std::string> list_records = {
    "VE3HLN,BELANGER,,HELENE,,,,,24 RUE SUSSEX,OTTAWA,ON,K1A 0B1,B,,",
    "VA3JS ,SMITH,,JOHN,,,,,45 ELM ST; APT 2,OTTAWA,ON,K1A 0B2,L,,",
    "VE2FCT,COTE,,FRANCOIS,,,,,9 BOUL. RENE-LEVESQUE,MONTREAL,QC,H2X 1Y4,I,,",
    "VE3RAC,RADIO AMATEURS OF CANADA,,,,,,MARY JONES,720 BELFAST RD,OTTAWA,ON,K1G 0Z5,D,,",
    "VE7NSR,NORTH SHORE ARC,,,,,,BOB LEE,5 MAIN ST,VANCOUVER,BC,V6B 1A1,C,,",
};

const std::string list_summary =
    "Certificates written: 5 each to callbkc.dat, callbkn.dat, callbks.dat and callbkz.dat "
    "(clubs among them: 2)\n"
    "Lines skipped in amateur_delim.txt: 2 with other than 18 fields, 1 callsign does not fit\n"
    "  line 7 (VE3SHT): 17 fields\n"
    "  line 8 (VE3LNG): 19 fields\n"
    "  line 9 (VE3ABCD): callsign does not fit\n";

}  // namespace

class Ised : public ::testing::Test {
protected:
    void SetUp() override { platform = default_platform(); }
};

TEST_F(Ised, EachCombinationHasItsLetterAndNoneIsAUsClass)
{
    struct {
        const char* held;   // qualification letters
        char letter;
    } cases[] = {
        {"", 0},      {"A", 'B'},    {"AB", 'C'},  {"ABC", 'F'}, {"AC", 'F'},
        {"AE", 'H'},  {"ABE", 'I'},  {"ABCE", 'J'}, {"E", 'H'},  {"AD", 'D'},
        {"ABD", 'K'}, {"ABCD", 'L'}, {"ADE", 'D'}, {"ABCDE", 'L'}, {"D", 'D'},
        {"B", 'M'},   {"BC", 'O'},   {"C", 'O'},
    };
    for (auto& c : cases) {
        ised_qualifications held;
        held.basic = std::strchr(c.held, 'A') != nullptr;
        held.morse_5 = std::strchr(c.held, 'B') != nullptr;
        held.morse_12 = std::strchr(c.held, 'C') != nullptr;
        held.advanced = std::strchr(c.held, 'D') != nullptr;
        held.honours = std::strchr(c.held, 'E') != nullptr;
        char letter = ised_class(held);
        EXPECT_EQ(letter, c.letter) << c.held;
        if (letter)
            EXPECT_EQ(std::strchr("NTPGAE", letter), nullptr) << c.held;
    }
}

TEST_F(Ised, PostalCodesTakeTheirOfficialForm)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"K1A0B1", "K1A 0B1"},  {"k1a 0b1", "K1A 0B1"}, {" K1A-0B1 ", "K1A 0B1"},
        {"K1A  0B1", "K1A 0B1"}, {"K1A 0B", "K1A 0B"},  {"1K1A0B", "1K1A0B"},
        {"90210", "90210"},     {"", ""},               {"ABCDEFGHIJKL", "ABCDEFGHIJ"},
    };
    for (auto& c : cases)
        EXPECT_EQ(ised_postal_code(c.in), c.out) << c.in;
}

TEST_F(Ised, EveryCertificateOfTheListBecomesARecord)
{
    scratch_folder folder;
    folder.write("amateur_delim.txt", ised_list);
    struct {
        std::string source;
        std::string shown;
    } sources[] = {
        {folder.path + "/amateur_delim.txt", folder.path + "/amateur_delim.txt"},
        {folder.path, (std::filesystem::path(folder.path) / "amateur_delim.txt").string()},
        {folder.path + "/amateur_delim.zip", "amateur_delim.txt in " + folder.path + "/amateur_delim.zip"},
    };
    if (zip_archives_built)
        ASSERT_EQ(write_zip(folder.path + "/amateur_delim.zip",
                            {{"readme_amat_delim.txt", "Terms of use\r\n"},
                             {"amateur_delim.txt", ised_list},
                             {"lisezmoi_amat_delim.txt", "Conditions\r\n"}}),
                  0);
    for (auto& s : sources) {
        if (!zip_archives_built && s.source.ends_with(".zip"))
            continue;
        SCOPED_TRACE(s.source);
        record_set set;
        ised_counts counts;
        std::string reason;
        ASSERT_EQ(read_ised(s.source, set, counts, reason), 0) << reason;
        EXPECT_EQ(lines_of(set), list_records);
        EXPECT_EQ(counts.shown, s.shown);
        EXPECT_EQ(counts.lines, 8);
        EXPECT_EQ(ised_summary(counts, "callbk"), list_summary);
    }
}

TEST_F(Ised, ABadListIsRefusedWithItsReason)
{
    scratch_folder folder;
    const std::string path = folder.path + "/list.txt";
    const std::string person = ised_person("VE3HLN", "Ann", "Roy", "1 Main St", "Ottawa", "ON",
                                           "K1A0B1", "A");
    std::string renamed = ised_published_header;
    renamed.replace(renamed.find("surname"), 7, "last_name");
    struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", path + " is empty"},
        {renamed + person,
         path + ":1: the header is not that of the published list: field 3 is 'last_name', not 'surname'"},
        {"callsign;first_name;surname\r\n" + person,
         path + ":1: the header has 3 fields, not the 18 of the published list"},
        {person + person, path + ":1: the header is not that of the published list: field 1 is "
                                 "'VE3HLN', not 'callsign'"},
        {ised_published_header + person.substr(0, person.size() - 5),
         path + " is cut short: its last line has no line end"},
    };
    for (auto& c : cases) {
        folder.write("list.txt", c.text);
        record_set set;
        ised_counts counts;
        std::string reason;
        EXPECT_EQ(read_ised(path, set, counts, reason), -1) << c.text;
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(set.records.empty());
    }

    // The header's names in another case, with a byte-order mark before
    // them and LF line ends, are the published ones.
    std::string upper;
    for (char c : ised_published_header)
        upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    folder.write("list.txt", "\xEF\xBB\xBF" + upper + person.substr(0, person.size() - 2) + "\n");
    record_set set;
    ised_counts counts;
    std::string reason;
    EXPECT_EQ(read_ised(path, set, counts, reason), 0) << reason;
    EXPECT_EQ(counts.certificates, 1);
}

TEST_F(Ised, ADamagedArchiveOrOneWithoutTheListIsRefused)
{
    if (!zip_archives_built)
        GTEST_SKIP() << "this kavbuild reads no zip archives";
    scratch_folder folder;
    const std::string zip = folder.path + "/amateur_delim.zip";
    ASSERT_EQ(write_zip(zip, {{"amateur_delim.txt", ised_list}}), 0);
    std::string whole;
    {
        std::ifstream in(zip, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string damaged = whole;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    struct {
        std::string content;
        std::string reason_begins;
    } cases[] = {
        {whole.substr(0, whole.size() / 2), "cannot read amateur_delim.txt from " + zip + ": "},
        {damaged, "cannot read amateur_delim.txt from " + zip + ": "},
        {"PK\x03\x04 not an archive at all", "cannot read amateur_delim.txt from " + zip + ": "},
    };
    for (auto& c : cases) {
        folder.write("amateur_delim.zip", c.content);
        record_set set;
        ised_counts counts;
        std::string reason;
        EXPECT_EQ(read_ised(zip, set, counts, reason), -1);
        EXPECT_EQ(reason.substr(0, c.reason_begins.size()), c.reason_begins) << reason;
        EXPECT_TRUE(set.records.empty());
    }

    ASSERT_EQ(write_zip(zip, {{"readme_amat_delim.txt", "Terms of use\r\n"}}), 0);
    record_set set;
    ised_counts counts;
    std::string reason;
    EXPECT_EQ(read_ised(zip, set, counts, reason), -1);
    EXPECT_EQ(reason, zip + " holds no amateur_delim.txt");
    EXPECT_EQ(read_ised(folder.path + "/missing.zip", set, counts, reason), -1);
    EXPECT_EQ(reason, "cannot read " + folder.path + "/missing.zip: No such file or directory");
}

TEST_F(Ised, ALongListReadInPiecesKeepsItsOrderAndLineNumbers)
{
    // Long enough to be cut into several pieces, each made on a thread of
    // its own: the records come in the list's order, and a skipped line is
    // named by its line in the whole list.
    constexpr int certificates = 9000;
    std::string list = ised_published_header;
    std::vector<std::string> calls;
    for (int i = 0; i < certificates; ++i) {
        std::string call = "VE3";
        call += static_cast<char>('A' + i / 676 % 26);
        call += static_cast<char>('A' + i / 26 % 26);
        call += static_cast<char>('A' + i % 26);
        calls.push_back(call);
        if (i == 4000 || i == 8998)
            list += ised_line({{"callsign", call}}, 17);
        list += ised_person(call, "Ann", "Roy", "1 Main St", "Ottawa", "ON", "K1A0B1", "A");
    }
    ASSERT_GT(list.size(), std::size_t{3} << 17);
    scratch_folder folder;
    folder.write("amateur_delim.txt", list);
    std::vector<std::string> sources{folder.path + "/amateur_delim.txt"};
    if (zip_archives_built) {
        ASSERT_EQ(write_zip(folder.path + "/amateur_delim.zip", {{"amateur_delim.txt", list}}), 0);
        sources.push_back(folder.path + "/amateur_delim.zip");
    }
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        record_set set;
        ised_counts counts;
        std::string reason;
        ASSERT_EQ(read_ised(source, set, counts, reason), 0) << reason;
        std::vector<std::string> order;
        for (auto& r : set.records)
            order.push_back(set.text.substr(r.offset, 6));
        EXPECT_EQ(order, calls);
        EXPECT_EQ(set.text.substr(set.records.back().offset, set.records.back().length),
                  calls.back() + ",ROY,,ANN,,,,,1 MAIN ST,OTTAWA,ON,K1A 0B1,B,,");
        EXPECT_EQ(counts.lines, certificates + 2);
        EXPECT_EQ(counts.certificates, certificates);
        ASSERT_EQ(counts.skipped.size(), 2u);
        EXPECT_EQ(counts.skipped[0].line, 4002);
        EXPECT_EQ(counts.skipped[0].callsign, calls[4000]);
        EXPECT_EQ(counts.skipped[1].line, 9001);
        EXPECT_EQ(counts.skipped[1].callsign, calls[8998]);
    }
}

// A stray ; inside a text is mended as in the licence files: placed where
// the fields of fixed form say, or, where the best readings disagree, the
// fields in doubt left empty and the line named.
TEST_F(Ised, AStraySemicolonIsMendedWhereItsPlaceIsCertain)
{
    scratch_folder folder;
    std::string list =
        ised_published_header +
        ised_person("VE3AAA", "Ann", "Roy", "12 Main St; Apt 4", "Ottawa", "ON", "K1A0B1", "A") +
        ised_line({{"callsign", "VE3CLB"}, {"first_name", "Mary"}, {"surname", "Jones"},
                   {"address_line", "1 Trustee Rd"}, {"city", "Kanata"}, {"prov_cd", "ON"},
                   {"postal_code", "K2K 1A1"}, {"qual_a", "A"}, {"club_name", "Ottawa; Valley ARC"},
                   {"club_address", "5 Bank St; Unit 2"}, {"club_city", "Ottawa"}, {"club_prov_cd", "ON"},
                   {"club_postal_code", "K1P 5N2"}}) +
        ised_person("VE3BBB", "Bob", "Lee;Smith", "1 King St", "Toronto", "ON", "M5H2N2", "AD") +
        ised_person("VE3CCC", "Cy", "Roe", "1;2;3 Elm St", "Hull", "QC", "J8X1A1", "A") +
        ised_person("VE3DDD", "Di", "Fox", "1;2;3;4 Elm St", "Hull", "QC", "J8X1A1", "A");
    folder.write("amateur_delim.txt", list);
    record_set set;
    ised_counts counts;
    std::string reason;
    ASSERT_EQ(read_ised(folder.path, set, counts, reason), 0) << reason;
    EXPECT_EQ(lines_of(set), (std::vector<std::string>{
                                 "VE3AAA,ROY,,ANN,,,,,12 MAIN ST APT 4,OTTAWA,ON,K1A 0B1,B,,",
                                 "VE3CLB,OTTAWA VALLEY ARC,,,,,,MARY JONES,5 BANK ST UNIT 2,OTTAWA,ON,"
                                 "K1P 5N2,B,,",
                                 "VE3BBB,,,,,,,,,TORONTO,ON,M5H 2N2,D,,",
                                 "VE3CCC,ROE,,CY,,,,,1 2 3 ELM ST,HULL,QC,J8X 1A1,B,,",
                             }));
    EXPECT_EQ(counts.mended, 3);
    EXPECT_EQ(counts.in_doubt, 1);
    EXPECT_EQ(counts.other_fields, 1);
    EXPECT_EQ(ised_summary(counts, "callbk"),
              "Certificates written: 4 each to callbkc.dat, callbkn.dat, callbks.dat and callbkz.dat "
              "(clubs among them: 1)\n"
              "Lines with a stray ; in amateur_delim.txt: 3 mended, 1 written without the fields in "
              "doubt (first_name 1, surname 1, address_line 1)\n"
              "  line 4 (VE3BBB): written without first_name, surname, address_line\n"
              "Lines skipped in amateur_delim.txt: 1 with other than 18 fields\n"
              "  line 6 (VE3DDD): 21 fields\n");
}
