// A logging program's own lookup, pointed at kavd: a session from the
// European callbook's login, then one record read from each of the three
// XML shapes and the free callbook's JSON over HTTP, GET and POST; the
// freshness headers and 304; a password left out of the log.
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "e2e/harness.h"
#include "server/kavd_process.h"

namespace {

// A licence with an expiry date, in a zip code with a point.
const char* records = "W1ABC,SMITH,JR,JOHN,Q,62123,21074,31074,12 MAIN ST,NEWINGTON,CT,06111,E,,\n"
                      "KL7XY,BEAR,,ANN,,,20001,30001,1 TOK RD,TOK,AK,99780,G,,\n";
// Only 06111 has a point, so W1ABC can be given a grid and coordinates while KL7XY in 99780 has
// none in this file.
const char* gazetteer = "GEOID\tALAND\tAWATER\tALAND_SQMI\tAWATER_SQMI\tINTPTLAT\tINTPTLONG\n"
                        "06111\t1\t0\t0\t0\t41.686500\t-72.727100\n";

// Each test builds its own small database and runs its own kavd on it. The members are destroyed
// in reverse order, so the server goes before the folder that holds its database.
class LoggerLookup : public testing::Test {
protected:
    void SetUp() override
    {
        std::string gaz = folder.write("gaz.txt", gazetteer);
        // The gazetteer must be written before this, and the database built before the server
        // starts, since each step reads what the one before it left in the folder.
        build_database(folder, "db", records, {"--zip-points", gaz});
        server.start({"--db", folder.path() + "/db", "--threads", "2", "--log"});
        // Port 0 means the server did not come up; stopping here keeps a test from failing later
        // with less telling errors, and prints what the server wrote.
        ASSERT_NE(server.port, 0) << server.err;
    }
    void TearDown() override
    {
        // Each test also checks the shutdown: after SIGTERM the process must end with status 0.
        server.signal(SIGTERM);
        EXPECT_EQ(server.status(), 0) << server.err;
    }
    // The root element of an XML answer, which must parse.
    pugi::xml_node root_of(const http_answer& answer)
    {
        // Every call loads into the one shared document, which discards the tree of the call
        // before. Nodes from an earlier answer are invalid after the next root_of, so copy out
        // what is still needed first.
        EXPECT_EQ(answer.headers.at("content-type"), "text/xml; charset=utf-8");
        pugi::xml_parse_result parsed = document.load_string(answer.body.c_str());
        EXPECT_TRUE(parsed) << parsed.description() << "\n" << answer.body;
        return document.document_element();
    }
    temp_folder folder;
    kavd_process server;
    pugi::xml_document document;
};

TEST_F(LoggerLookup, EachShapeGivesNameGridAndAddress)
{
    http_connection logger(server.port);
    pugi::xml_node login = root_of(logger.request("/xml.php?u=W1ABC&p=hunter2"));
    EXPECT_STREQ(login.name(), "HamQTH");
    EXPECT_STREQ(login.attribute("xmlns").value(), "https://www.hamqth.com");
    // Copied into a string because the next root_of frees the text that child_value points to.
    std::string id = login.child("session").child_value("session_id");
    ASSERT_EQ(id.size(), 40u);

    pugi::xml_node search =
        root_of(logger.request("/xml.php?id=" + id + "&callsign=w1abc&prg=mylogger")).child("search");
    EXPECT_STREQ(search.child_value("adr_name"), "JOHN Q SMITH JR");
    // Worked from the point 41.6865, -72.7271: longitude plus 180 is 107.27, giving F, 3 and p;
    // latitude plus 90 is 131.69, giving N, 1 and q. Interleaved, longitude first, that is FN31pq.
    EXPECT_STREQ(search.child_value("grid"), "FN31pq");
    EXPECT_STREQ(search.child_value("latitude"), "41.6865");
    EXPECT_STREQ(search.child_value("adr_street1"), "12 MAIN ST");
    EXPECT_STREQ(search.child_value("adr_city"), "NEWINGTON");
    EXPECT_STREQ(search.child_value("adif"), "291");

    // The same by POST, as some programs send it.
    http_answer posted = logger.request(
        "/xml.php", "POST", {{"Content-Type", "application/x-www-form-urlencoded"}},
        "id=" + id + "&callsign=KL7XY&prg=mylogger");
    EXPECT_EQ(posted.status, 200);
    pugi::xml_node alaska = root_of(posted).child("search");
    EXPECT_STREQ(alaska.child_value("country"), "Alaska");
    EXPECT_STREQ(alaska.child_value("adif"), "6");
    // Answers on this path do not open themselves to scripts of other origins, unlike /W1ABC/xml
    // in the next test.
    EXPECT_EQ(posted.headers.count("access-control-allow-origin"), 0u);
    EXPECT_EQ(posted.headers.at("cache-control"), "no-store");

    pugi::xml_node hamdb = root_of(logger.request("/v1/w1abc/xml/mylogger")).child("callsign");
    EXPECT_STREQ(hamdb.child_value("fname"), "JOHN");
    EXPECT_STREQ(hamdb.child_value("name"), "SMITH");
    EXPECT_STREQ(hamdb.child_value("grid"), "FN31pq");
    EXPECT_STREQ(hamdb.child_value("addr1"), "12 MAIN ST");
    // The stored expiry 31074 is day 74 of 2031: 31 days of January and 28 of February leave 15,
    // so March 15. The XML shapes write it month first, kavd's own JSON as 2031-03-15.
    EXPECT_STREQ(hamdb.child_value("expires"), "03/15/2031");

    nlohmann::json shape = nlohmann::json::parse(logger.request("/w1abc/json/mylogger").body);
    EXPECT_EQ(shape["hamdb"]["callsign"]["name"], "SMITH");
    EXPECT_EQ(shape["hamdb"]["callsign"]["grid"], "FN31pq");
    EXPECT_EQ(shape["hamdb"]["callsign"]["addr2"], "NEWINGTON");

    pugi::xml_node callook = root_of(logger.request("/W1ABC/xml"));
    EXPECT_STREQ(callook.name(), "callook");
    EXPECT_STREQ(callook.child_value("name"), "JOHN Q SMITH JR");
    EXPECT_STREQ(callook.child("location").child_value("gridsquare"), "FN31pq");
    EXPECT_STREQ(callook.child("address").child_value("line1"), "12 MAIN ST");
    EXPECT_STREQ(callook.child("otherInfo").child_value("expiryDate"), "03/15/2031");

    nlohmann::json own = nlohmann::json::parse(logger.request("/v1/call/W1ABC").body);
    EXPECT_EQ(own["records"][0]["expiry_date"], "2031-03-15");
    EXPECT_EQ(own["records"][0]["dxcc"], 291);

    // The password is not in the log; the user name may be.
    ASSERT_TRUE(server.wait_for("\"GET /xml.php?u=W1ABC&p=*\" 200 "));
    // The wait for the log line of the login comes first; without it this search could pass merely
    // because nothing had been logged yet.
    EXPECT_EQ(server.err.find("hunter2"), std::string::npos) << server.err;
}

TEST_F(LoggerLookup, AnswersTellHowFreshTheDataIs)
{
    http_answer first = http_get(server.port, "/W1ABC/xml");
    ASSERT_EQ(first.status, 200);
    std::string written = first.headers.at("last-modified");
    EXPECT_EQ(written.size(), 29u) << written;   // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(first.headers.at("access-control-allow-origin"), "*");

    http_connection client(server.port);
    // The date is sent back exactly as received, so an equal date must already count as unchanged.
    http_answer again = client.request("/W1ABC/xml", "GET", {{"If-Modified-Since", written}}, "");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.headers.at("last-modified"), written);
    // The connection goes on after a 304.
    EXPECT_EQ(client.request("/v1/health").status, 200);
    // A date older than the data must bring the full answer again.
    http_answer old = client.request("/W1ABC/xml", "GET",
                                     {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, "");
    EXPECT_EQ(old.status, 200);
    // A login is never answered 304.
    EXPECT_EQ(client.request("/xml.php?u=a&p=b", "GET", {{"If-Modified-Since", written}}, "").status,
              200);

    nlohmann::json health = nlohmann::json::parse(http_get(server.port, "/v1/health").body);
    // The later of the two licence dates, 21074 against 20001; day 74 of 2021 is March 15.
    EXPECT_EQ(health["newest_licence_date"], "2021-03-15");
    std::string iso = health["written"];
    // Ten characters of date, a T, eight of time and the Z make 20.
    ASSERT_EQ(iso.size(), 20u) << iso;
    EXPECT_EQ(iso.back(), 'Z');
}

// A session opened through one worker is shown on a connection of the
// other, while logins and lookups run on both at once.
TEST_F(LoggerLookup, SessionsAreSharedByEveryWorker)
{
    constexpr int loggers = 8;
    constexpr int lookups = 10;
    // Atomic because all the threads add to it. They only count, and the one check is made after
    // they have ended.
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int l = 0; l < loggers; ++l) {
        threads.emplace_back([&] {
            // Each thread parses into its own document; the fixture's is shared and would be
            // overwritten by the others.
            pugi::xml_document login;
            login.load_string(http_get(server.port, "/xml.php?u=a&p=b").body.c_str());
            std::string id = login.document_element().child("session").child_value("session_id");
            for (int i = 0; i < lookups; ++i) {
                // A fresh connection each time: the workers take turns.
                http_answer answer =
                    http_get(server.port, "/xml.php?id=" + id + "&callsign=W1ABC&prg=x");
                if (answer.body.find("<adr_name>JOHN Q SMITH JR</adr_name>") != std::string::npos)
                    ++found;
            }
        });
    }
    // The threads hold references to the locals of this test, so all must be joined before it
    // returns and before the count is read.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(found, loggers * lookups);
}

TEST_F(LoggerLookup, FormsAreBoundedAndTyped)
{
    // Requests are spelled out byte by byte, so Content-Length must match the body by hand: 9000
    // letters in the first, and 8 in the second for u=a&p=b with its newline. A null error means
    // only the status is checked.
    struct {
        const char* what;
        std::string bytes;
        int status;
        const char* error;
    } cases[] = {
        {"a form too long",
         "POST /xml.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 9000\r\n\r\n" + std::string(9000, 'a'),
         413, nullptr},
        {"not a form",
         "POST /xml.php HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n"
         "Connection: close\r\n\r\nu=a&p=b\n",
         415, "a form is sent as application/x-www-form-urlencoded"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw_answer answer = raw_exchange(server.port, c.bytes);
        EXPECT_EQ(answer.status, c.status) << answer.text.substr(0, 300);
        if (c.error)
            EXPECT_NE(answer.body.find(std::string("<error>") + c.error + "</error>"),
                      std::string::npos)
                << answer.body;
    }
    // After both refusals the server must still answer an ordinary request.
    EXPECT_EQ(http_get(server.port, "/v1/health").status, 200);
}

}  // namespace
