// kavd on a database of the Canadian certificates (the small list in its
// published layout, compiled by kavbuild --ised): the class names and
// Morse qualifications, a club's trustee in both shapes, and the postal
// code and province searches as users type them.
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "e2e/harness.h"
#include "server/kavd_process.h"
#include "tools/ised_lines.h"

namespace {

using json = nlohmann::ordered_json;

class KavdCanada : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new temp_folder;
        run_options options;
        options.args = {"--ised", folder->write("amateur_delim.txt", ised_list), "-o",
                        folder->path() + "/callbk"};
        run_result built = run_kavbuild(options);
        ASSERT_EQ(built.status, 0) << built.err;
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
    static json first_record(const std::string& target)
    {
        http_answer answer = http_get(server->port, target);
        EXPECT_EQ(answer.status, 200) << target << ": " << answer.body;
        json body = json::parse(answer.body, nullptr, false);
        if (!body.is_object() || body["records"].empty())
            return json::object();
        return body["records"][0];
    }
    static kavd_process* server;
    static temp_folder* folder;
};
kavd_process* KavdCanada::server = nullptr;
temp_folder* KavdCanada::folder = nullptr;

}  // namespace

TEST_F(KavdCanada, RecordsTellTheClassMorseAndTrustee)
{
    EXPECT_EQ(first_record("/v1/call/ve3rac").dump(),
              R"({"callsign":"VE3RAC","last_name":"RADIO AMATEURS OF CANADA","name_suffix":"",)"
              R"("first_name":"","middle_initial":"","street":"720 BELFAST RD","city":"OTTAWA",)"
              R"("state":"ON","zip":"K1G 0Z5","country":"Canada","dxcc":1,"continent":"NA","class":"D","class_name":"ADVANCED","licence_date":"",)"
              R"("expiry_date":"","previous_callsign":"","previous_class":"","morse_wpm":0,)"
              R"("trustee":"MARY JONES","location":{"latitude":"","longitude":"","gridsquare":""},)"
              R"("raw":"VE3RAC,RADIO AMATEURS OF CANADA,,,,,,MARY JONES,720 BELFAST RD,OTTAWA,ON,)"
              R"(K1G 0Z5,D,,"})");
    struct {
        const char* call;
        const char* class_name;
        int morse;
    } cases[] = {
        {"ve3hln", "BASIC", 0},
        {"va3js", "ADVANCED", 12},
        {"ve2fct", "BASIC WITH HONOURS", 5},
        {"ve7nsr", "BASIC", 5},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.call);
        json record = first_record(std::string("/v1/call/") + c.call);
        EXPECT_EQ(record["class_name"], c.class_name);
        EXPECT_EQ(record["morse_wpm"], c.morse);
        // Only a club has a trustee.
        EXPECT_EQ(record.contains("trustee"), std::string(c.call) == "ve7nsr");
    }
}

TEST_F(KavdCanada, PublicShapeNamesTheClubsTrustee)
{
    struct {
        const char* target;
        const char* body;
    } cases[] = {
        {"/VE3RAC/json",
         R"({"status":"VALID","type":"CLUB","current":{"callsign":"VE3RAC","operClass":"ADVANCED"},)"
         R"("previous":{"callsign":"","operClass":""},"trustee":{"callsign":"","name":"MARY JONES"},)"
         R"("name":"RADIO AMATEURS OF CANADA","address":{"line1":"720 BELFAST RD",)"
         R"("line2":"OTTAWA, ON K1G 0Z5","attn":""},)"
         R"("location":{"latitude":"","longitude":"","gridsquare":""},)"
         R"("otherInfo":{"grantDate":"","expiryDate":"","lastActionDate":"","frn":"","ulsUrl":""}})"},
        {"/ve2fct/json",
         R"({"status":"VALID","type":"PERSON","current":{"callsign":"VE2FCT","operClass":"BASIC WITH HONOURS"},)"
         R"("previous":{"callsign":"","operClass":""},"trustee":{"callsign":"","name":""},)"
         R"("name":"FRANCOIS COTE","address":{"line1":"9 BOUL. RENE-LEVESQUE",)"
         R"("line2":"MONTREAL, QC H2X 1Y4","attn":""},)"
         R"("location":{"latitude":"","longitude":"","gridsquare":""},)"
         R"("otherInfo":{"grantDate":"","expiryDate":"","lastActionDate":"","frn":"","ulsUrl":""}})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        http_answer answer = http_get(server->port, c.target);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, std::string(c.body) + "\n");
    }
}

TEST_F(KavdCanada, EveryServiceShapeTellsCanada)
{
    http_connection logger(server->port);
    pugi::xml_document login;
    ASSERT_TRUE(login.load_string(logger.request("/xml.php?u=VE3RAC&p=secret").body.c_str()));
    std::string id = login.document_element().child("session").child_value("session_id");
    ASSERT_FALSE(id.empty());
    pugi::xml_document found;
    ASSERT_TRUE(found.load_string(logger.request("/xml.php?id=" + id + "&callsign=ve3rac").body.c_str()));
    pugi::xml_node search = found.document_element().child("search");
    EXPECT_STREQ(search.child_value("country"), "Canada");
    EXPECT_STREQ(search.child_value("adif"), "1");
    EXPECT_STREQ(search.child_value("adr_zip"), "K1G 0Z5");
    EXPECT_TRUE(search.child("us_state").empty());

    json hamdb = json::parse(http_get(server->port, "/v1/VE3RAC/json/test").body);
    EXPECT_NE(hamdb.dump().find(R"("country":"Canada")"), std::string::npos) << hamdb.dump();

    pugi::xml_document callook;
    ASSERT_TRUE(callook.load_string(http_get(server->port, "/VE3RAC/xml").body.c_str()));
    pugi::xml_node trustee = callook.document_element().child("trustee");
    EXPECT_STREQ(trustee.child_value("name"), "MARY JONES");
}

TEST_F(KavdCanada, PostalCodesAndProvincesAreFoundAsTyped)
{
    struct {
        const char* target;
        std::vector<std::string> calls;
    } cases[] = {
        {"/v1/zip/K1A0B1", {"VE3HLN"}},
        {"/v1/zip/k1a0b1", {"VE3HLN"}},
        {"/v1/zip/K1A%200B1", {"VE3HLN"}},
        {"/v1/zip/K1A", {"VE3HLN", "VA3JS"}},
        {"/v1/zip/h2x-1y4", {"VE2FCT"}},
        {"/v1/location?state=on&city=ottawa", {"VE3HLN", "VA3JS", "VE3RAC"}},
        {"/v1/name?last=belanger&first=hel", {"VE3HLN"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        http_answer answer = http_get(server->port, c.target);
        ASSERT_EQ(answer.status, 200) << answer.body;
        std::vector<std::string> calls;
        json body = json::parse(answer.body);
        for (const json& record : body["records"])
            calls.push_back(record["callsign"].get<std::string>());
        EXPECT_EQ(calls, c.calls);
    }
    http_answer miss = http_get(server->port, "/v1/zip/k1a0b3");
    EXPECT_EQ(miss.status, 404);
    EXPECT_EQ(miss.body, R"({"error":"No records containing zipcode 'K1A 0B3'"})" "\n");
}

// The list's terms ask that its licence and source be told where its
// records are served; a database without Canadian records has no such
// member (the sample's, in the kavd tests).
TEST_F(KavdCanada, HealthTellsTheListsLicenceAndSource)
{
    http_answer answer = http_get(server->port, "/v1/health");
    ASSERT_EQ(answer.status, 200);
    json body = json::parse(answer.body, nullptr, false);
    EXPECT_EQ(body.value("attribution", ""),
              "Contains information licensed under the Open Government Licence - Canada. "
              "Source: Innovation, Science and Economic Development Canada.");
}
