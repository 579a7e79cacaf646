// Checking contacts against a fake callbook: each kind of problem from a
// table of cases, the CSV line, and the pieces it is made of.
#include "check.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kavlog/country_fixture.h"
#include "kavlog/fake_callbook.h"

namespace {

adif_piece contact_of(const std::string& text)
{
    struct source {
        const std::string* text;
        bool done;
    } s{&text, false};
    adif_reader reader = open_reader({[](void* c, char* buffer, std::size_t size) -> long {
                                          auto& src = *static_cast<source*>(c);
                                          if (src.done)
                                              return 0;
                                          src.done = true;
                                          std::size_t n = std::min(size, src.text->size());
                                          std::memcpy(buffer, src.text->data(), n);
                                          return static_cast<long>(n);
                                      },
                                      &s});
    adif_piece piece;
    adif_error error;
    EXPECT_EQ(read_piece(reader, piece, error), 1) << error.reason;
    return piece;
}

std::string contact(const std::string& call, const std::string& date, const std::string& more = "")
{
    std::string text = "<CALL:" + std::to_string(call.size()) + ">" + call;
    if (!date.empty())
        text += "<QSO_DATE:8>" + date;
    return text + "<TIME_ON:4>1342<BAND:3>20m" + more + "<EOR>";
}

TEST(CheckContact, FindsEachKindOfProblem)
{
    fake_callbook fake;
    // Granted 14 Feb 1993 (day 45), expiring 14 Feb 2030; granted 1 Jan
    // 2024, expiring 1 Jan 2034; expired 1 Feb 2020; no dates.
    fake.records["W1AW"] = "W 1AW ,HIRAM,,PERCY,,,93045,30045,225 MAIN ST,NEWINGTON,CT,06111,E,,";
    fake.records["K2NEW"] = "K 2NEW,NEWMAN,,ANN,,,24001,34001,1 MAIN ST,ALBANY,NY,12237,T,,";
    fake.records["K3OLD"] = "K 3OLD,OLDER,,BOB,,,10032,20032,1 MAIN ST,ERIE,PA,16501,G,,";
    fake.records["K4NOD"] = "K 4NOD,NODATE,,CARL,,,,,1 MAIN ST,MIAMI,FL,33101,G,,";
    fake.records["VE3XYZ"] = "VE3XYZ,TREMBLAY,,MARIE,,,,,1 RUE KING,OTTAWA,ON,K1A 0B1,A,,";
    fake.redirects["WA5XYZ"] = "W1AW";
    // KA1XYZ became K2NEW, granted 1 Jan 2024.
    fake.redirects["KA1XYZ"] = "K2NEW";
    fake.point("06111", 41686717, -72730264);
    check_settings settings;
    settings.current_year = 2026;
    struct {
        std::string contact;
        const char* problems;   // "" nothing found
        const char* details;
    } cases[] = {
        {contact("W1AW", "20240601"), "", ""},
        {contact("w1aw/p", "20240601"), "", ""},
        {contact("KH6/W1AW", "20240601"), "", ""},
        {contact("W9ZZZ", "20240601"), "no-record", "no record for W9ZZZ"},
        {contact("VE3/W9ZZZ", "20240601"), "no-record", "no record for W9ZZZ"},
        {contact("W1ABCD", "20240601"), "no-record", "no record for W1ABCD"},
        // Callsigns of countries the callbook holds no records of.
        {contact("DL1ABC", "20240601"), "", ""},
        {contact("VE3ABC", "20240601"), "", ""},
        {contact("K3OLD", "20210601"), "expired", "the licence expired on 2020-02-01"},
        {contact("K3OLD", "20200201"), "", ""},   // on the day it expired it still counts
        {contact("K2NEW", "20231231"), "not-yet-licensed", "the licence was granted on 2024-01-01"},
        {contact("K2NEW", "20240101"), "", ""},
        {contact("K4NOD", "19500101"), "", ""},   // no dates to set against the contact
        {contact("WA5XYZ", "20240601"), "replaced", "WA5XYZ has been replaced by W1AW (PERCY HIRAM)"},
        // Before the new callsign's grant the old one was the station's.
        {contact("KA1XYZ", "20231231"), "", ""},
        {contact("KA1XYZ", "20240101"), "replaced", "KA1XYZ has been replaced by K2NEW (ANN NEWMAN)"},
        {contact("KA1XYZ", ""), "no-date; replaced",
         "QSO_DATE is missing or not a date (YYYYMMDD); KA1XYZ has been replaced by K2NEW (ANN NEWMAN)"},
        // Special callsigns, which no licence list holds.
        {contact("K2A", "20240601"), "", ""},
        {contact("N4T", "20240601"), "", ""},
        {contact("w6e", "20240601"), "", ""},
        {contact("K2AB", "20240601"), "no-record", "no record for K2AB"},
        {contact("KH2A", "20240601"), "no-record", "no record for KH2A"},
        // Worked at home, logged elsewhere.
        {contact("W1AW", "20240601", "<STATE:2>MA"), "place-mismatch",
         "STATE MA logged; the record's address is in CT"},
        {contact("W1AW", "20240601", "<DXCC:3>110"), "place-mismatch",
         "DXCC 110 logged; the record's address is in UNITED STATES OF AMERICA (291)"},
        {contact("W1AW", "20240601", "<COUNTRY:6>HAWAII"), "place-mismatch",
         "COUNTRY HAWAII logged; the record's address is in UNITED STATES OF AMERICA (291)"},
        {contact("W1AW", "20240601", "<GRIDSQUARE:4>FN20"), "place-mismatch",
         "GRIDSQUARE FN20 logged, 131 km from the record's zip code 06111 (FN31pq)"},
        {contact("W1AW", "20240601", "<LAT:11>N013 30.000<LON:11>E144 48.000"), "place-mismatch",
         "LAT/LON N013 30.000 E144 48.000 logged, 12773 km from the record's zip code 06111 (FN31pq)"},
        {contact("W1AW", "20240601", "<STATE:2>CT<GRIDSQUARE:4>FN31<COUNTRY:3>USA"), "", ""},
        {contact("W1AW/P", "20240601", "<STATE:2>MA"), "", ""},
        {contact("W1AW", ""), "no-date", "QSO_DATE is missing or not a date (YYYYMMDD)"},
        {contact("W1AW", "2024061x"), "no-date", "QSO_DATE is missing or not a date (YYYYMMDD)"},
        {contact("W1AW", "20240231"), "no-date", "QSO_DATE is missing or not a date (YYYYMMDD)"},
        {contact("W1AW", "20230229"), "no-date", "QSO_DATE is missing or not a date (YYYYMMDD)"},
        {contact("W1AW", "21000229"), "no-date", "QSO_DATE is missing or not a date (YYYYMMDD)"},
        {contact("W1AW", "20240431"), "no-date", "QSO_DATE is missing or not a date (YYYYMMDD)"},
        {contact("W1AW", "20240229"), "", ""},
        {contact("W1AW", "20000229"), "", ""},
        {contact("W1AW", "20241231"), "", ""},
        {"<QSO_DATE:8>20240601<EOR>", "no-call", "the contact has no CALL"},
        {contact("W9ZZZ", ""), "no-date; no-record",
         "QSO_DATE is missing or not a date (YYYYMMDD); no record for W9ZZZ"},
    };
    for (const auto& c : cases) {
        adif_piece piece = contact_of(c.contact);
        std::vector<check_finding> findings;
        ASSERT_EQ(check_contact(piece, settings, fake.book, findings), 0);
        std::string problems, details;
        for (const check_finding& f : findings) {
            problems += (problems.empty() ? "" : "; ") + f.problem;
            details += (details.empty() ? "" : "; ") + f.detail;
        }
        EXPECT_EQ(problems, c.problems) << c.contact;
        EXPECT_EQ(details, c.details) << c.contact;
    }

    // Once the database holds Canadian records, a Canadian miss counts;
    // its special callsigns do not.
    fake.holds_canada = true;
    adif_piece piece = contact_of(contact("VE3ABC", "20240601"));
    std::vector<check_finding> findings;
    ASSERT_EQ(check_contact(piece, settings, fake.book, findings), 0);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].problem, "no-record");
    for (const char* special : {"VE3FIRE", "VE2PEACE", "VC3Y", "CG3AA", "XM3C", "CY9C"}) {
        adif_piece special_contact = contact_of(contact(special, "20240601"));
        ASSERT_EQ(check_contact(special_contact, settings, fake.book, findings), 0);
        EXPECT_TRUE(findings.empty()) << special;
    }

    fake.faulty = true;
    EXPECT_EQ(check_contact(piece, settings, fake.book, findings), -1);
}

TEST(CheckContact, NamesALoggedEntityThatDisagrees)
{
    fake_callbook fake;
    fake.records["W1AW"] = "W 1AW ,HIRAM,,PERCY,,,93045,30045,225 MAIN ST,NEWINGTON,CT,06111,E,,";
    fake.records["KH6ZZZ"] = "KH6ZZZ,ALOHA,,KAI,,,,,1 SUNSET BLVD,LOS ANGELES,CA,90210,E,,";
    check_settings settings;
    settings.current_year = 2026;
    settings.countries = &test_countries();
    struct {
        std::string contact;
        const char* findings;   // problem: detail; ...
    } cases[] = {
        {contact("W1AW", "20240601", "<DXCC:3>291<CQZ:1>5<COUNTRY:24>United States of America"), ""},
        {contact("DL1ABC", "20240601", "<DXCC:3>230<CQZ:2>14"), ""},
        {contact("DL1ABC", "20240601", "<DXCC:3>291"),
         "entity-mismatch: DXCC 291 logged; the country file gives 230 (FEDERAL REPUBLIC OF GERMANY) for DL1ABC"},
        {contact("DL1ABC", "20240601", "<COUNTRY:6>CANADA"),
         "entity-mismatch: COUNTRY CANADA logged; the country file gives 230 (FEDERAL REPUBLIC OF GERMANY) for DL1ABC"},
        {contact("DL1ABC", "20240601", "<COUNTRY:11>Deutschland"), ""},
        {contact("DL1ABC", "20240601", "<COUNTRY:7>GERMANY"), ""},   // a deleted entity's name
        {contact("W1AW", "20240601", "<CQZ:1>3"),
         "entity-mismatch: CQZ 3 logged; the country file gives CQ zone 5 for W1AW"},
        {contact("KH6/W1AW", "20240601", "<DXCC:3>291"),
         "entity-mismatch: DXCC 291 logged; the country file gives 110 (HAWAII) for KH6/W1AW"},
        {contact("KH7K/W1QZH", "20240601", "<DXCC:3>110"),
         "no-record: no record for W1QZH; "
         "entity-mismatch: DXCC 110 logged; the country file gives 138 (KURE I.) for KH7K/W1QZH"},
        // At sea or in the air there is no entity to disagree with.
        {contact("DL1ABC/MM", "20240601", "<DXCC:3>291"), ""},
        {contact("W1AW/AM", "20240601", "<DXCC:1>0"), ""},
        // A Hawaiian callsign at its Californian address is the record's.
        {contact("KH6ZZZ", "20240601", "<DXCC:3>291"), ""},
        {contact("KH6ZZZ", "20240601", "<DXCC:3>110"),
         "place-mismatch: DXCC 110 logged; the record's address is in UNITED STATES OF AMERICA (291)"},
    };
    for (const auto& c : cases) {
        adif_piece piece = contact_of(c.contact);
        std::vector<check_finding> findings;
        ASSERT_EQ(check_contact(piece, settings, fake.book, findings), 0);
        std::string found;
        for (const check_finding& f : findings)
            found += (found.empty() ? "" : "; ") + f.problem + ": " + f.detail;
        EXPECT_EQ(found, c.findings) << c.contact;
    }
}

TEST(CheckContact, WritesOneCsvLinePerContact)
{
    adif_piece piece = contact_of("<call:5>W9ZZZ<qso_date:8>20240601<time_on:6>134200"
                                  "<freq:6>14.074<eor>");
    std::vector<check_finding> findings = {{"no-record", "no record for W9ZZZ"}};
    EXPECT_EQ(finding_line(piece, findings), "20240601,134200,W9ZZZ,20m,no-record,no record for W9ZZZ\n");
    piece = contact_of("<CALL:5>W1,A\"<BAND:2>6m<EOR>");
    EXPECT_EQ(finding_line(piece, {{"no-date", "a, b"}}), ",,\"W1,A\"\"\",6m,no-date,\"a, b\"\n");
}

TEST(CheckPieces, DatesBandsAndCsvFields)
{
    struct {
        const char* field;
        long date;
    } dates[] = {
        {"93045", 19930214}, {"30045", 20300214}, {"36366", 20361231}, {"37001", 19370101},
        {"00060", 20000229}, {"", 0},             {"X1234", 0},        {"9", 0},
    };
    for (const auto& d : dates)
        EXPECT_EQ(record_date(d.field, 2026), d.date) << d.field;

    struct {
        const char* frequency;
        const char* band;
    } bands[] = {
        {"14.074", "20m"}, {"7.0", "40m"}, {"1296.2", "23cm"}, {"144.174", "2m"},
        {"50.313", "6m"},  {"13.9", ""},   {"", ""},           {"14.074x", ""},
    };
    for (const auto& b : bands)
        EXPECT_EQ(band_of(b.frequency), b.band) << b.frequency;

    EXPECT_EQ(csv_field("plain"), "plain");
    EXPECT_EQ(csv_field("a\r\nb"), "\"a\r\nb\"");
}

}  // namespace
