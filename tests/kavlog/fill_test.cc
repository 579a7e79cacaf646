// Filling contacts against a fake callbook: the bytes of a filled contact,
// the fields each portable form gets, what a log already holds, and ADIF's
// form of a location.
#include "fill.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kavlog/country_fixture.h"
#include "kavlog/fake_callbook.h"

namespace {

// W1AW at home in Newington, CT; a club; and an old callsign replaced by W1AW.
void stock(fake_callbook& fake)
{
    fake.records["W1AW"] = "W 1AW ,HIRAM,,PERCY,M,,93045,30045,225 MAIN ST,NEWINGTON,CT,06111,E,,";
    fake.records["K1CLB"] = "K 1CLB,NEWINGTON ARC,,,,,,,1 CLUB RD,NEWINGTON,CT,06111";
    fake.records["VE3XYZ"] = "VE3XYZ,TREMBLAY,,MARIE,,,,,1 RUE KING,OTTAWA,ON,K1A 0B1,A,,";
    fake.redirects["W1OLD"] = "W1AW";
    fake.point("06111", 41686717, -72730264);
}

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
    EXPECT_EQ(piece.kind, adif_contact);
    return piece;
}

std::string filled(fake_callbook& fake, const std::string& text, const fill_settings& settings = {})
{
    adif_piece contact = contact_of(text);
    std::string out;
    fill_tally tally;
    EXPECT_EQ(fill_contact(contact, settings, fake.book, out, tally), 0);
    return out;
}

// The names of the fields of a contact, in order.
std::vector<std::string> names_in(const std::string& text)
{
    adif_piece contact = contact_of(text);
    std::vector<std::string> names;
    for (const adif_field& field : contact.fields)
        names.emplace_back(field_name(contact, field));
    return names;
}

const std::string address =
    "PERCY M. HIRAM\r\n225 MAIN ST\r\nNEWINGTON, CT 06111\r\nUNITED STATES OF AMERICA";

TEST(FillContact, AddsTheMissingFieldsInTheContactsOwnStyle)
{
    fake_callbook fake;
    stock(fake);
    // One contact a line with lower-case tags, as a digital-mode program
    // writes it: an empty grid square is filled where it stands.
    EXPECT_EQ(filled(fake, "<call:4>w1aw <gridsquare:0> <mode:3>FT8 <eor>\n"),
              "<call:4>w1aw <gridsquare:6>FN31pq <mode:3>FT8 <name:14>PERCY M. HIRAM "
              "<qth:9>NEWINGTON <address:74>" + address +
                  " <state:2>CT <country:24>UNITED STATES OF AMERICA <dxcc:3>291 "
                  "<lat:11>N041 41.203 <lon:11>W072 43.816 <eor>");
    // A field a line, CR LF, an empty field with its type, a logged grid
    // square that holds the zip code's point.
    EXPECT_EQ(filled(fake, "\r\n<CALL:4>W1AW\r\n<NAME:0:S>\r\n<GRIDSQUARE:4>FN31\r\n<EOR>"),
              "\r\n<CALL:4>W1AW\r\n<NAME:14:S>PERCY M. HIRAM\r\n<GRIDSQUARE:4>FN31"
              "\r\n<QTH:9>NEWINGTON\r\n<ADDRESS:74>" + address +
                  "\r\n<STATE:2>CT\r\n<COUNTRY:24>UNITED STATES OF AMERICA\r\n<DXCC:3>291"
                  "\r\n<LAT:11>N041 41.203\r\n<LON:11>W072 43.816\r\n<EOR>");
    // No spacing before <EOR>: none between the new fields either.
    EXPECT_EQ(filled(fake, "<CALL:5>K1CLB<NAME:4>Club<QTH:9>NEWINGTON<STATE:2>CT<COUNTRY:3>USA"
                           "<DXCC:3>291<GRIDSQUARE:6>FN31pq<LAT:11>N041 41.203<LON:11>W072 43.816<EOR>"),
              "<CALL:5>K1CLB<NAME:4>Club<QTH:9>NEWINGTON<STATE:2>CT<COUNTRY:3>USA"
              "<DXCC:3>291<GRIDSQUARE:6>FN31pq<LAT:11>N041 41.203<LON:11>W072 43.816"
              "<ADDRESS:71>NEWINGTON ARC\r\n1 CLUB RD\r\nNEWINGTON, CT 06111\r\nUNITED STATES OF AMERICA<EOR>");
}

TEST(FillContact, LeavesACommentBesideItsValue)
{
    fake_callbook fake;
    fake.records["K1CLB"] = "K 1CLB,NEWINGTON ARC,,,,,,,1 CLUB RD,NEWINGTON,CT,06111";
    const std::string club_address = "NEWINGTON ARC\r\n1 CLUB RD\r\nNEWINGTON, CT 06111\r\nUNITED STATES OF AMERICA";
    const std::string club_fields[] = {
        "<NAME:13>NEWINGTON ARC", "<QTH:9>NEWINGTON", "<ADDRESS:71>" + club_address, "<STATE:2>CT",
        "<COUNTRY:24>UNITED STATES OF AMERICA", "<DXCC:3>291",
    };
    auto joined = [&](const std::string& between, std::size_t from = 0) {
        std::string text;
        for (std::size_t i = from; i < std::size(club_fields); ++i)
            text += club_fields[i] + between;
        return text;
    };
    // After the comment's line end, one a line, with that line end.
    EXPECT_EQ(filled(fake, "<CALL:5>K1CLB\r\n<QSL_RCVD:1>Y // QSL received\r\n<EOR>\r\n"),
              "<CALL:5>K1CLB\r\n<QSL_RCVD:1>Y // QSL received\r\n" + joined("\r\n") + "<EOR>");
    // With no line end after it, before the last field's tag.
    EXPECT_EQ(filled(fake, "<CALL:5>K1CLB <QSL_RCVD:1>Y // QSL received <EOR>"),
              "<CALL:5>K1CLB " + joined(" ") + "<QSL_RCVD:1>Y // QSL received <EOR>");
    // The last field filled where it stands, the rest after the comment.
    EXPECT_EQ(filled(fake, "<CALL:5>K1CLB\n<NAME:0> // to be filled\n<EOR>"),
              "<CALL:5>K1CLB\n<NAME:13>NEWINGTON ARC // to be filled\n" + joined("\n", 1) + "<EOR>");
    EXPECT_EQ(filled(fake, "<CALL:5>K1CLB <NAME:0> // to be filled <EOR>"),
              "<CALL:5>K1CLB " + joined(" ", 1) + "<NAME:13>NEWINGTON ARC // to be filled <EOR>");
}

TEST(FillContact, KeepsWhatTheLogHoldsUnlessToldToOverwrite)
{
    fake_callbook fake;
    stock(fake);
    const std::string logged = "<CALL:4>W1AW <NAME:5>Percy <QTH:4>Home <GRIDSQUARE:6>FN31pp <EOR>";
    std::string kept = filled(fake, logged);
    EXPECT_NE(kept.find("<NAME:5>Percy <QTH:4>Home <GRIDSQUARE:6>FN31pp "), std::string::npos);
    // The zip code's point lies outside the square logged on the air.
    EXPECT_EQ(kept.find("<LAT:"), std::string::npos);
    EXPECT_EQ(kept.find("<LON:"), std::string::npos);

    fill_settings settings;
    std::string reason;
    ASSERT_EQ(read_overwrite_list("name,Qth", settings, reason), 0);
    std::string overwritten = filled(fake, logged, settings);
    EXPECT_NE(overwritten.find("<NAME:14>PERCY M. HIRAM <QTH:9>NEWINGTON <GRIDSQUARE:6>FN31pp "),
              std::string::npos);

    EXPECT_EQ(read_overwrite_list("NAME,GRIDSQUARE", settings, reason), -1);
    EXPECT_EQ(reason, "a grid square logged on the air is never replaced: GRIDSQUARE cannot be overwritten");
    EXPECT_EQ(read_overwrite_list("CNTY", settings, reason), -1);
    EXPECT_EQ(reason, "--overwrite names 'CNTY', which is not one of NAME, QTH, ADDRESS, STATE, "
                      "COUNTRY, DXCC, CQZ, ITUZ, CONT, LAT, LON");

    // A contact the callbook does not know stays as it was.
    for (const char* unknown : {"<CALL:6>DL1ABC <EOR>", "<CALL:3>ABC<EOR>", "<MODE:2>CW<EOR>"})
        EXPECT_EQ(filled(fake, unknown), unknown);
}

TEST(FillContact, FillsWhatEachPortableFormTells)
{
    fake_callbook fake;
    stock(fake);
    using names = std::vector<std::string>;
    const names everything = {"CALL", "NAME", "QTH", "ADDRESS", "STATE", "COUNTRY", "DXCC",
                              "GRIDSQUARE", "LAT", "LON"};
    const names elsewhere_in_entity = {"CALL", "NAME", "ADDRESS", "COUNTRY", "DXCC"};
    struct {
        const char* call;
        names fields;
        const char* country;
    } cases[] = {
        {"W1AW", everything, "UNITED STATES OF AMERICA"},
        {"W1AW/QRP", everything, "UNITED STATES OF AMERICA"},
        {"W1OLD", everything, "UNITED STATES OF AMERICA"},   // the new holder's record
        {"W1AW/P", elsewhere_in_entity, "UNITED STATES OF AMERICA"},
        {"W1AW/0", elsewhere_in_entity, "UNITED STATES OF AMERICA"},
        {"W1AW/W4", elsewhere_in_entity, "UNITED STATES OF AMERICA"},
        {"KH6/W1AW", elsewhere_in_entity, "HAWAII"},
        {"VE3/W1AW", elsewhere_in_entity, "CANADA"},
        {"W1AW/KL7", elsewhere_in_entity, "ALASKA"},
        {"DL/W1AW", {"CALL", "NAME", "ADDRESS"}, ""},
        {"W1AW/MM", {"CALL", "NAME", "ADDRESS"}, ""},
        // A Canadian record: its province, no zip code's point.
        {"VE3XYZ", {"CALL", "NAME", "QTH", "ADDRESS", "STATE", "COUNTRY", "DXCC"}, "CANADA"},
    };
    for (const auto& c : cases) {
        std::string call = c.call;
        std::string out = filled(fake, "<CALL:" + std::to_string(call.size()) + ">" + call + "<EOR>");
        EXPECT_EQ(names_in(out), c.fields) << c.call;
        std::string country = c.country;
        if (!country.empty())
            EXPECT_NE(out.find("<COUNTRY:" + std::to_string(country.size()) + ">" + country),
                      std::string::npos)
                << c.call << ": " << out;
    }
}

TEST(FillContact, NeverAddsTheHomeWhereTheContactLoggedElsewhere)
{
    fake_callbook fake;
    stock(fake);
    // A Hawaiian callsign living in California.
    fake.records["KH6ZZZ"] = "KH6ZZZ,ALOHA,,KAI,,,,,1 SUNSET BLVD,LOS ANGELES,CA,90210,E,,";
    fake.point("90210", 34103131, -118416253);
    using names = std::vector<std::string>;
    struct {
        const char* contact;
        names added;   // the fields after those logged
    } cases[] = {
        // Logged elsewhere: name, address, and the entity where it agrees.
        {"<CALL:6>KH6ZZZ<DXCC:3>110<EOR>", {"NAME", "ADDRESS"}},
        {"<CALL:4>W1AW<DXCC:3>110<EOR>", {"NAME", "ADDRESS"}},
        {"<CALL:4>W1AW<COUNTRY:4>Guam<EOR>", {"NAME", "ADDRESS"}},
        {"<CALL:4>W1AW<STATE:2>MA<EOR>", {"NAME", "ADDRESS", "COUNTRY", "DXCC"}},
        {"<CALL:4>W1AW<GRIDSQUARE:4>QK23<EOR>", {"NAME", "ADDRESS", "COUNTRY", "DXCC"}},
        {"<CALL:4>W1AW<GRIDSQUARE:6>FN20aa<EOR>", {"NAME", "ADDRESS", "COUNTRY", "DXCC"}},
        {"<CALL:4>W1AW<LAT:11>N013 30.000<LON:11>E144 48.000<EOR>", {"NAME", "ADDRESS", "COUNTRY", "DXCC"}},
        // Logged in agreement, or in words that tell nothing ("USA").
        {"<CALL:4>W1AW<STATE:2>ct<DXCC:3>291<COUNTRY:3>USA<EOR>",
         {"NAME", "QTH", "ADDRESS", "GRIDSQUARE", "LAT", "LON"}},
        {"<CALL:4>W1AW<COUNTRY:24>united states of america<EOR>",
         {"NAME", "QTH", "ADDRESS", "STATE", "DXCC", "GRIDSQUARE", "LAT", "LON"}},
        // A square beside the zip code's, 60 km away: home, without the point.
        {"<CALL:4>W1AW<GRIDSQUARE:4>FN41<EOR>", {"NAME", "QTH", "ADDRESS", "STATE", "COUNTRY", "DXCC"}},
        // A location near home: no grid square that does not hold it.
        {"<CALL:4>W1AW<LAT:11>N041 45.000<LON:11>W072 40.000<EOR>",
         {"NAME", "QTH", "ADDRESS", "STATE", "COUNTRY", "DXCC"}},
        {"<CALL:4>W1AW<LAT:11>N041 41.203<LON:11>W072 43.816<EOR>",
         {"NAME", "QTH", "ADDRESS", "STATE", "COUNTRY", "DXCC", "GRIDSQUARE"}},
        // Half a location logged: the other half is not the zip code's.
        {"<CALL:4>W1AW<LAT:11>N041 41.203<EOR>", {"NAME", "QTH", "ADDRESS", "STATE", "COUNTRY", "DXCC"}},
    };
    for (const auto& c : cases) {
        names logged = names_in(c.contact);
        names expected = logged;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(names_in(filled(fake, c.contact)), expected) << c.contact;
    }
}

TEST(FillContact, WritesAdifsOwnNameOfEachEntity)
{
    fake_callbook fake;
    struct {
        const char* state;
        const char* country;
        const char* dxcc;
    } cases[] = {
        {"VI", "VIRGIN IS.", "285"},   {"MP", "MARIANA IS.", "166"},  {"PR", "PUERTO RICO", "202"},
        {"GU", "GUAM", "103"},         {"AS", "AMERICAN SAMOA", "9"}, {"AK", "ALASKA", "6"},
        {"HI", "HAWAII", "110"},       {"CT", "UNITED STATES OF AMERICA", "291"},
        {"ON", "CANADA", "1"},
    };
    for (const auto& c : cases) {
        fake.records["W1AW"] = std::string("W 1AW ,HIRAM,,PERCY,,,,,1 MAIN ST,TOWN,") + c.state + ",,E,,";
        std::string out = filled(fake, "<CALL:4>W1AW<EOR>");
        std::string country = c.country;
        std::string dxcc = c.dxcc;
        EXPECT_NE(out.find("<COUNTRY:" + std::to_string(country.size()) + ">" + country + "<DXCC:" +
                           std::to_string(dxcc.size()) + ">" + dxcc),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\r\n" + country + "<"), std::string::npos) << out;   // the address's last line
    }
}

// The values of a contact's entity fields, joined by '|' ("" when absent).
std::string entity_fields(const std::string& text)
{
    adif_piece contact = contact_of(text);
    std::string joined;
    for (const char* name : {"COUNTRY", "DXCC", "CQZ", "ITUZ", "CONT"}) {
        if (name != std::string_view("COUNTRY"))
            joined += '|';
        if (const adif_field* field = find_field(contact, name))
            joined += field_value(contact, *field);
    }
    return joined;
}

TEST(FillContact, FillsTheEntityOfEveryContactFromTheCountryFile)
{
    fake_callbook fake;
    stock(fake);
    fake.records["KH6ZZZ"] = "KH6ZZZ,ALOHA,,KAI,,,,,1 SUNSET BLVD,LOS ANGELES,CA,90210,E,,";
    fill_settings settings;
    settings.countries = &test_countries();
    ASSERT_FALSE(settings.countries->entities.empty());
    struct {
        const char* contact;
        const char* entity;   // COUNTRY|DXCC|CQZ|ITUZ|CONT
    } cases[] = {
        {"<CALL:4>W1AW<EOR>", "UNITED STATES OF AMERICA|291|5|8|NA"},
        {"<CALL:6>VE3XYZ<EOR>", "CANADA|1|5|9|NA"},
        // DX, and callsigns in no record: the country file's.
        {"<CALL:6>DL1ABC<EOR>", "FEDERAL REPUBLIC OF GERMANY|230|14|28|EU"},
        {"<CALL:10>KH7K/W1QZH<EOR>", "KURE I.|138|31|61|OC"},
        {"<CALL:5>W6XYZ<EOR>", "UNITED STATES OF AMERICA|291|3|6|NA"},
        {"<CALL:6>KH2ABC<EOR>", "GUAM|103|27|64|OC"},
        // Away under another prefix or call area: the operating callsign's.
        {"<CALL:8>KH6/W1AW<EOR>", "HAWAII|110|31|61|OC"},
        {"<CALL:6>W1AW/0<EOR>", "UNITED STATES OF AMERICA|291|4|7|NA"},
        {"<CALL:6>W1AW/P<EOR>", "UNITED STATES OF AMERICA|291|5|8|NA"},
        {"<CALL:7>W1AW/MM<EOR>", "||||"},
        {"<CALL:9>DL1ABC/AM<EOR>", "||||"},
        // A Hawaiian callsign living in California is where it lives, with
        // no zones of Hawaii's; logged as Hawaii, it is Hawaii's.
        {"<CALL:6>KH6ZZZ<EOR>", "UNITED STATES OF AMERICA|291|||NA"},
        {"<CALL:6>KH6ZZZ<DXCC:3>110<EOR>", "HAWAII|110|31|61|OC"},
        // Nothing that contradicts what was logged.
        {"<CALL:4>W1AW<CQZ:1>3<EOR>", "UNITED STATES OF AMERICA|291|3||NA"},
        {"<CALL:4>W1AW<ITUZ:1>7<EOR>", "UNITED STATES OF AMERICA|291||7|NA"},
        {"<CALL:4>W1AW<CONT:2>EU<EOR>", "||||EU"},
        {"<CALL:6>DL1ABC<DXCC:3>291<EOR>", "|291|||"},
        {"<CALL:6>DL1ABC<COUNTRY:11>Deutschland<EOR>", "Deutschland|230|14|28|EU"},
        // ADIF's name of entity 81, which the country file no longer holds.
        {"<CALL:6>DL1ABC<COUNTRY:7>Germany<EOR>", "Germany|230|14|28|EU"},
        {"<CALL:6>DL1ABC<COUNTRY:6>CANADA<EOR>", "CANADA||||"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entity_fields(filled(fake, c.contact, settings)), c.entity) << c.contact;
}

TEST(FillContact, ReportsAFaultOfTheCallbook)
{
    fake_callbook fake;
    fake.faulty = true;
    adif_piece contact = contact_of("<CALL:4>W1AW<EOR>");
    std::string out;
    fill_tally tally;
    EXPECT_EQ(fill_contact(contact, {}, fake.book, out, tally), -1);
    EXPECT_EQ(fake.book.fault, "read error");
}

TEST(AdifLocation, DegreesAndMinutesWithTheirDirection)
{
    struct {
        std::int32_t millionths;
        bool latitude;
        const char* text;
    } cases[] = {
        {41714766, true, "N041 42.886"},  {-72727200, false, "W072 43.632"},
        {0, true, "N000 00.000"},         {0, false, "E000 00.000"},
        {-33865143, true, "S033 51.909"}, {151209900, false, "E151 12.594"},
        {41999999, true, "N042 00.000"},  // minutes that round up to a whole degree
        {-180000000, false, "W180 00.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adif_location(c.millionths, c.latitude), c.text) << c.millionths;
}

}  // namespace
