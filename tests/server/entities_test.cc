// kavd and the callsigns loggers hear: a record answers only its own
// callsign in every shape, a portable form is answered with the home
// station's record and the entity it works from, and the entity of any
// callsign comes from the country file (/v1/entity, /dxcc.php,
// /dxcc_json.php, beside a miss); the country file's errors at start and
// on reload.
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "country_file.h"
#include "e2e/harness.h"
#include "entities.h"
#include "server/kavd_process.h"

namespace {

using json = nlohmann::ordered_json;

// K1ABC's stored callsign is six characters, as K1ABCD's key would be cut
// to; KG4ABC and KH6ABC live in the states, KL7AK in Alaska, VA2HB in
// Quebec.
constexpr const char* records =
    "K1ABC,ADAMS,,ALICE,B,,,,1 MAIN ST,HARTFORD,CT,06101,E,,\n"
    "W1AW,AMERICAN RADIO RELAY LEAGUE,,,,,,,225 MAIN ST,NEWINGTON,CT,061111400,,,\n"
    "KG4ABC,GREEN,,GARY,,,,,2 BAY ST,NORFOLK,VA,23501,G,,\n"
    "KH6ABC,HALE,,HENRY,,,,,3 SURF RD,SAN DIEGO,CA,92101,E,,\n"
    "KL7AK,KING,,KAREN,,,,,4 SNOW DR,ANCHORAGE,AK,99501,A,,\n"
    "VA2HB,BERGER,,HUGO,,,,,5 RUE PRINCIPALE,MONTREAL,QC,H2X 1Y4,A,,\n"
    "WA5XYZ,K5DAL\n"
    "K5DAL,SMITH,JR,JOHN,Q,,,,1200 ELM ST,DALLAS,TX,75201,E,WA5XYZ,G\n";

class KavdEntities : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new temp_folder;
        build_database(*folder, "callbk", records);
        server = new kavd_process;
        server->start({"--db", folder->path() + "/callbk", "--threads", "2"});
        ASSERT_NE(server->port, 0) << server->err;
    }
    static void TearDownTestSuite()
    {
        server->signal(SIGTERM);
        EXPECT_EQ(server->status(), 0) << server->err;
        delete server;
        delete folder;
    }
    static json get_json(const std::string& target, int status)
    {
        http_answer answer = http_get(server->port, target);
        EXPECT_EQ(answer.status, status) << target << ": " << answer.body;
        return json::parse(answer.body, nullptr, false);
    }
    // The search element of /xml.php for call, or its error text.
    static pugi::xml_node search_of(pugi::xml_document& document, const std::string& call,
                                    std::string& error)
    {
        static std::string id;
        if (id.empty()) {
            pugi::xml_document login;
            login.load_string(http_get(server->port, "/xml.php?u=me&p=any").body.c_str());
            id = login.document_element().child("session").child_value("session_id");
        }
        document.load_string(
            http_get(server->port, "/xml.php?id=" + id + "&callsign=" + call + "&prg=test").body.c_str());
        error = document.document_element().child("session").child_value("error");
        return document.document_element().child("search");
    }
    static kavd_process* server;
    static temp_folder* folder;
};
kavd_process* KavdEntities::server = nullptr;
temp_folder* KavdEntities::folder = nullptr;

TEST(EntityMember, WrittenAsTheLibraryDumpsItsObject)
{
    country_table table;
    std::string error;
    if (read_country_file(default_country_file, table, error) != country_file_result::read)
        GTEST_SKIP() << error;
    // Every alias of the installed file, exact callsigns and prefixes: each
    // with its entity's or its own zones, continent, position and offset.
    int compared = 0;
    for (const auto* aliases : {&table.exact, &table.prefixes})
        for (const country_alias& alias : *aliases) {
            entity_match match = resolve_call(table, alias.text);
            if (!match.entity)
                continue;
            std::string written;
            put_entity(written, match);
            ASSERT_EQ(written, entity_object(match).dump()) << alias.text;
            ++compared;
        }
    EXPECT_GT(compared, 1000);
    // Matched by a record's address rather than by the file: no alias.
    entity_match by_address = resolve_call(table, "KH6ABC");
    ASSERT_TRUE(by_address.entity);
    by_address.matched.clear();
    std::string written;
    put_entity(written, by_address);
    EXPECT_EQ(written, entity_object(by_address).dump());
    EXPECT_NE(written.find("\"matched\":null"), std::string::npos) << written;
}

}  // namespace

TEST_F(KavdEntities, ARecordAnswersOnlyItsOwnCallsignInEveryShape)
{
    json miss = get_json("/v1/call/K1ABCD", 404);
    EXPECT_EQ(miss["error"], "No record for callsign 'K1ABCD'");
    EXPECT_EQ(miss["entity"]["adif"], 291);   // the entity still, beside the message
    EXPECT_EQ(get_json("/v1/call/K1ABC", 200)["records"][0]["callsign"], "K1ABC");
    EXPECT_EQ(get_json("/K1ABCD/json", 200), json::parse(R"({"status":"INVALID"})"));
    EXPECT_EQ(get_json("/K1ABCD/json/test", 200)["hamdb"]["messages"]["status"], "NOT_FOUND");
    EXPECT_EQ(get_json("/v1/K1ABCD/json/test", 200)["hamdb"]["callsign"]["call"], "NOT_FOUND");
    pugi::xml_document document;
    std::string error;
    search_of(document, "K1ABCD", error);
    EXPECT_EQ(error, "Callsign not found");
    search_of(document, "K1ABC", error);
    EXPECT_EQ(error, "");
    // A suffix, and a digit and suffix, still list their runs as kav does.
    EXPECT_EQ(get_json("/v1/call/ABC", 200)["records"].size(), 3u);
    EXPECT_EQ(get_json("/v1/call/6ABC", 200)["records"][0]["callsign"], "KH6ABC");
}

TEST_F(KavdEntities, PortableFormsAreAnsweredWithTheHomeRecord)
{
    struct {
        const char* logged;
        const char* home;
        const char* country;
        const char* adif;
        const char* adr_adif;
    } cases[] = {
        {"K1ABC%2FP", "K1ABC", "United States", "291", "291"},
        {"W1AW%2FP", "W1AW", "United States", "291", "291"},
        {"W1AW%2F4", "W1AW", "United States of America", "291", "291"},
        {"KL7AK%2FP", "KL7AK", "Alaska", "6", "6"},
        {"VA2HB%2FP", "VA2HB", "Canada", "1", "1"},
        {"VE3%2FK1ABC", "K1ABC", "Canada", "1", "291"},
        {"kh6%2Fw1aw%2Fp", "W1AW", "Hawaii", "110", "291"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        pugi::xml_document document;
        std::string error;
        pugi::xml_node search = search_of(document, c.logged, error);
        EXPECT_EQ(error, "");
        EXPECT_STREQ(search.child_value("callsign"), c.home);
        EXPECT_STREQ(search.child_value("country"), c.country);
        EXPECT_STREQ(search.child_value("adif"), c.adif);
        EXPECT_STREQ(search.child_value("adr_adif"), c.adr_adif);
    }
    // The zones and offset of the station, in the service's elements.
    pugi::xml_document document;
    std::string error;
    pugi::xml_node w1aw = search_of(document, "W1AW", error);
    EXPECT_STREQ(w1aw.child_value("cq"), "5");
    EXPECT_STREQ(w1aw.child_value("itu"), "8");
    EXPECT_STREQ(w1aw.child_value("utc_offset"), "5");
    // kavd's own listing and the public shapes take the same forms.
    json listed = get_json("/v1/call/VE3%2FK1ABC", 200);
    EXPECT_EQ(listed["records"][0]["callsign"], "K1ABC");
    EXPECT_EQ(listed["records"][0]["dxcc"], 291);   // the record keeps its address
    EXPECT_EQ(listed["entity"]["adif"], 1);          // the station works from Canada
    EXPECT_EQ(listed["entity"]["matched"], "VE3");
    EXPECT_EQ(get_json("/W1AW%2FP/json", 200)["current"]["callsign"], "W1AW");
    EXPECT_EQ(get_json("/v1/call/WA5XYZ%2FP", 200)["records"][0]["callsign"], "K5DAL");
}

TEST_F(KavdEntities, RecordsKeepTheEntityOfTheirAddress)
{
    struct {
        const char* call;
        int adif;
        const char* matched;   // null: by the licence address
    } cases[] = {
        {"KG4ABC", 291, nullptr},     // a KG4 call living in Virginia
        {"KH6ABC", 291, nullptr},     // a KH6 call living in California
        {"KG4AB", 105, "KG4"},        // not held: Guantanamo Bay
        {"KH6ABD", 110, "KH6"},       // not held: Hawaii
        {"KH7K%2FW1QZH", 138, "KH7K"},
        {"W1AW%2FKG4", 105, "=W1AW/KG4"},
        {"DL1ABC", 230, "DL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        json answer = get_json(std::string("/v1/entity/") + c.call, 200);
        EXPECT_EQ(answer["entity"]["adif"], c.adif);
        if (c.matched)
            EXPECT_EQ(answer["entity"]["matched"], c.matched);
        else
            EXPECT_TRUE(answer["entity"]["matched"].is_null());
        EXPECT_EQ(answer["country_file"], "20230502");
    }
    EXPECT_EQ(get_json("/v1/entity/KH7K%2FW1QZH", 200)["home"], "W1QZH");
    json sicily = get_json("/v1/entity/it9abc", 200)["entity"];
    EXPECT_EQ(sicily["name"], "Italy");
    EXPECT_EQ(sicily["adif_name"], "ITALY");
    EXPECT_EQ(sicily["wae"], "Sicily");
    EXPECT_EQ(get_json("/v1/entity/K1KW%2FMM", 404)["error"],
              "K1KW/MM is maritime or aeronautical mobile, in no entity");
    EXPECT_EQ(get_json("/v1/entity/ZZ9ZZZ", 404)["error"], "No entity for callsign 'ZZ9ZZZ'");
}

TEST_F(KavdEntities, TheFreeDxccQueryInTheServicesShape)
{
    // North and east positive, as the service's clients plot them; utc
    // with the country file's sign; numbers in their shortest form.
    http_answer xml = http_get(server->port, "/dxcc.php?callsign=xx9w");
    EXPECT_EQ(xml.status, 200);
    EXPECT_EQ(xml.body,
              "<?xml version=\"1.0\"?>\n"
              "<HamQTH version=\"2.7\" xmlns=\"https://www.hamqth.com\">\n"
              "<dxcc>\n"
              "<callsign>XX9W</callsign>\n"
              "<name>Macao</name>\n"
              "<details>Macao</details>\n"
              "<continent>AS</continent>\n"
              "<utc>-8</utc>\n"
              "<waz>24</waz>\n"
              "<itu>44</itu>\n"
              "<lat>22.1</lat>\n"
              "<lng>113.5</lng>\n"
              "<adif>152</adif>\n"
              "</dxcc>\n"
              "</HamQTH>\n");
    EXPECT_EQ(http_get(server->port, "/dxcc_json.php?callsign=XX9W").body,
              R"({"callsign":"XX9W","name":"Macao","details":"Macao","continent":"AS","utc":"-8",)"
              R"("waz":24,"itu":44,"lat":"22.1","lng":"113.5","adif":152})" "\n");
    json usa = get_json("/dxcc_json.php?callsign=W1AW%2FP", 200);
    EXPECT_EQ(usa["lat"], "37.6");
    EXPECT_EQ(usa["lng"], "-91.87");
    EXPECT_EQ(usa["utc"], "5");
    json sicily = get_json("/dxcc_json.php?callsign=IT9ABC", 200);
    EXPECT_EQ(sicily["name"], "Italy");
    EXPECT_EQ(sicily["details"], "Sicily");
    EXPECT_EQ(sicily["adif"], 248);
    EXPECT_NE(http_get(server->port, "/dxcc.php?callsign=K1KW%2FMM").body.find(
                  "<error>Callsign not found</error>"),
              std::string::npos);
    EXPECT_EQ(get_json("/dxcc_json.php?callsign=ZZ9ZZ", 404)["error"], "Callsign not found");
    EXPECT_EQ(get_json("/dxcc_json.php", 400)["error"], "parameter 'callsign' is missing");
}

TEST(KavdCountryFile, AMissingOrMalformedFileIsNamedAtStart)
{
    temp_folder folder;
    build_database(folder, "callbk", records);
    kavd_process missing;
    missing.start({"--db", folder.path() + "/callbk", "--country-file", folder.path() + "/cty.dat"});
    EXPECT_EQ(missing.port, 0);
    EXPECT_EQ(missing.status(), 2);
    EXPECT_NE(missing.err.find("kavd: cannot read " + folder.path() + "/cty.dat: "),
              std::string::npos)
        << missing.err;

    folder.write("cty.dat", "Testland: 05: 08: NA: 37.60: 91.87: 5.0: K:\n    K,W(55);\n");
    folder.write("cty.csv", "K,Testland,291,NA,5,8,37.60,-91.87,-5.0,K;\n");
    kavd_process malformed;
    malformed.start({"--db", folder.path() + "/callbk", "--country-file", folder.path() + "/cty.dat"});
    EXPECT_EQ(malformed.port, 0);
    EXPECT_EQ(malformed.status(), 2);
    EXPECT_NE(malformed.err.find("kavd: " + folder.path() +
                                 "/cty.dat:2: the override '(55)' of the alias W is out of its range\n"),
              std::string::npos)
        << malformed.err;
}

TEST(KavdCountryFile, AReloadKeepsTheOldTableWhenTheNewFileIsBad)
{
    temp_folder folder;
    build_database(folder, "callbk", records);
    folder.write("cty.dat", "Testland: 05: 08: NA: 37.60: 91.87: 5.0: K:\n    K,W;\n");
    folder.write("cty.csv", "K,Testland,291,NA,5,8,37.60,-91.87,-5.0,K;\n");
    kavd_process server;
    server.start({"--db", folder.path() + "/callbk", "--country-file", folder.path() + "/cty.dat"});
    ASSERT_NE(server.port, 0) << server.err;
    EXPECT_EQ(json::parse(http_get(server.port, "/v1/entity/W1XYZ").body)["entity"]["name"],
              "Testland");

    folder.write("cty.dat", "Testland: 05: 08: NA: 37.60: 91.87: 5.0: K:\n    K,\n");
    server.signal(SIGHUP);
    EXPECT_TRUE(server.wait_for("reloaded the database")) << server.err;
    EXPECT_NE(server.err.find("kavd: the country file could not be read again (" + folder.path() +
                              "/cty.dat:1: the aliases of Testland are not ended by ';'); still using " +
                              folder.path() + "/cty.dat\n"),
              std::string::npos)
        << server.err;
    EXPECT_EQ(json::parse(http_get(server.port, "/v1/entity/W1XYZ").body)["entity"]["name"],
              "Testland");

    // A good file is taken at the next reload.
    folder.write("cty.dat", "Newland: 05: 08: NA: 37.60: 91.87: 5.0: K:\n    K,W;\n");
    std::size_t told = server.err.size();
    server.signal(SIGHUP);
    const std::string reloaded = "kavd: reloaded the database in " + folder.path() + "/callbk\n";
    EXPECT_TRUE(server.wait_for(reloaded + reloaded)) << server.err;
    EXPECT_EQ(server.err.find("could not be read", told), std::string::npos) << server.err;
    EXPECT_EQ(json::parse(http_get(server.port, "/v1/entity/W1XYZ").body)["entity"]["name"],
              "Newland");
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}
