// kavd end to end: started on port 0 against the sample database and small
// fixture databases, asked over HTTP, every status and body compared; the
// bad-request table; slow clients; reload and stop; start-up refusals.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "database/format.h"
#include "e2e/harness.h"
#include "server/kavd_process.h"

namespace {

using json = nlohmann::ordered_json;

// A kavd on the sample database for a whole suite.
class Kavd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new kavd_process;
        server->start({"--db", KAV_SAMPLE_DIR, "--threads", "2"});
        ASSERT_NE(server->port, 0) << server->err;
    }
    static void TearDownTestSuite()
    {
        server->signal(SIGTERM);
        EXPECT_EQ(server->status(), 0) << server->err;
        delete server;
        server = nullptr;
    }
    void TearDown() override
    {
        // Whatever a test sent, kavd still answers.
        EXPECT_EQ(http_get(server->port, "/v1/health").status, 200);
    }
    static kavd_process* server;
};
kavd_process* Kavd::server = nullptr;

// When the sample database was written, as ISO 8601 in UTC: the newest
// write time of its files.
std::string sample_written()
{
    std::time_t newest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KAV_SAMPLE_DIR)) {
        if (entry.path().filename().string().rfind("callbk", 0) != 0)
            continue;
        auto stamp = std::chrono::file_clock::to_sys(entry.last_write_time());
        newest = std::max(newest, std::chrono::system_clock::to_time_t(
                                      std::chrono::time_point_cast<std::chrono::system_clock::duration>(stamp)));
    }
    std::tm parts{};
    gmtime_r(&newest, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::vector<std::string> callsigns_of(const json& body)
{
    std::vector<std::string> calls;
    for (const json& record : body["records"])
        calls.push_back(record["callsign"].get<std::string>());
    return calls;
}

TEST_F(Kavd, ListingsFindWhatKavFinds)
{
    struct {
        const char* target;
        std::vector<std::string> calls;
        bool more;
    } cases[] = {
        {"/v1/call/w1aw", {"W1AW"}, false},
        {"/v1/call/K5DAL", {"K5DAL"}, false},
        {"/v1/call/abc?limit=3", {"W0ABC", "WB2ABC", "K3ABC"}, true},
        {"/v1/call/8abc", {"W8ABC", "WD8ABC"}, false},
        {"/v1/name?last=smith&first=jo", {"KB5ANG", "K5DAL"}, false},
        {"/v1/name?last=wolfe*", {"N5EIF", "K6LNG", "N6LNG"}, false},
        {"/v1/location?state=tx&city=san%20antonio&limit=2", {"W5WY", "N5WDY"}, true},
        {"/v1/location?state=mo&city=saint+louis",
         {"AE0Q", "WA0Y", "AF0H", "N0LE", "AE0B", "W0STL", "KC0MFP", "KA0GAT"},
         false},
        {"/v1/zip/92101", {"K6LNG", "N6LNG", "W6JA"}, false},
        {"/v1/zip/921019999", {"K6LNG", "N6LNG", "W6JA"}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        http_answer answer = http_get(server->port, c.target);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.headers["content-type"], "application/json");
        json body = json::parse(answer.body);
        EXPECT_EQ(callsigns_of(body), c.calls);
        EXPECT_EQ(body["more"], c.more);
    }
}

TEST_F(Kavd, SmallAnswersAreExact)
{
    struct {
        const char* target;
        int status;
        std::string body;
    } cases[] = {
        {"/v1/call/zz9zzz", 404, R"({"error":"No record for callsign 'ZZ9ZZZ'"})"},
        {"/v1/call/q", 400,
         R"({"error":"a callsign, digit and suffix or suffix has two or more characters"})"},
        {"/v1/name?last=nobody", 404, R"({"error":"No record contains the name 'NOBODY'"})"},
        {"/v1/name?first=jo", 400, R"({"error":"parameter 'last' is missing"})"},
        {"/v1/location?state=texas", 400, R"({"error":"parameter 'state' must be two letters"})"},
        {"/v1/location?state=zz&city=x", 404, R"({"error":"No record contains 'ZZ X'"})"},
        {"/v1/zip/00000", 404, R"({"error":"No records containing zipcode '00000'"})"},
        {"/v1/call/abc?limit=0", 400, R"({"error":"limit must be a whole number from 1 to 1000"})"},
        {"/v1/call/abc?limit=1001", 400, R"({"error":"limit must be a whole number from 1 to 1000"})"},
        {"/v1/call/abc?offset=-1", 400,
         R"({"error":"offset must be a whole number from 0 to 1000000000"})"},
        {"/v1/call/abc?sort=name", 400, R"({"error":"unknown parameter 'sort'"})"},
        {"/v1/call/abc?limit=1&limit=2", 400, R"({"error":"parameter 'limit' is given twice"})"},
        {"/v1/call/abc?offset=1000", 200, R"({"records":[],"more":false,"redirects":[]})"},
        {"/v1/call/abc?offset=1000000000", 200, R"({"records":[],"more":false,"redirects":[]})"},
        {"/v1/call/abc?offset=1000000001", 400,
         R"({"error":"offset must be a whole number from 0 to 1000000000"})"},
        // Every route checks its parameters the same way.
        {"/v1/name?last=", 400, R"({"error":"parameter 'last' is missing"})"},
        {"/v1/zip/", 400, R"({"error":"parameter 'zip' is missing"})"},
        {"/v1/call/", 400, R"({"error":"parameter 'call' is missing"})"},
        {"/v1/health?x=1", 400, R"({"error":"unknown parameter 'x'"})"},
        {"/v1/call/w1aw?x=1&_=1", 400, R"({"error":"unknown parameter 'x'"})"},
        {"/v1/name?last=nobody&first=jo", 404, R"({"error":"No record contains the name 'NOBODY JO'"})"},
        {"/v1/location?state=zz", 404, R"({"error":"No record contains 'ZZ'"})"},
        {"/1AW/json", 200, R"({"status":"INVALID"})"},
        {"/v1/nothing", 404, R"({"error":"no such path"})"},
        {"//", 404, R"({"error":"no such path"})"},
        {"/?q=W1AW&x=1", 400, R"({"error":"unknown parameter 'x'"})"},
        {"/v1/call/W1%41W/more", 404, R"({"error":"no such path"})"},
        {"/ABC/json", 200, R"({"status":"INVALID"})"},
        {"/ZZ9ZZZ/json", 200, R"({"status":"INVALID"})"},
        {"/v1/call/%4", 400, R"({"error":"the path is not well-formed percent-encoded text"})"},
        {"/v1/call/%C3%28", 400, R"({"error":"the path is not well-formed percent-encoded text"})"},
        {"/v1/call/W1%0AAW", 400, R"({"error":"the path is not well-formed percent-encoded text"})"},
        {"/v1/name?last=%zz", 400, R"({"error":"the query is not well-formed percent-encoded text"})"},
        {"/v1/health", 200,
         ("{\"status\":\"ok\",\"database\":\"" + std::string(KAV_SAMPLE_DIR) +
          "\",\"records\":{\"callsign\":337,\"name\":332,\"location\":332,\"zip\":332}," +
          "\"written\":\"" + sample_written() + "\",\"newest_licence_date\":\"1993-11-25\"," +
          "\"country_file\":{\"path\":\"" + test_country_file +
          "\",\"date\":\"20230502\",\"entities\":12}}")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        http_answer answer = http_get(server->port, c.target);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body + "\n");
    }
}

TEST_F(Kavd, RootAnswersTheSearchPageWithItsPolicy)
{
    for (const char* target : {"/", "/?q=W1AW", "/?q=N+SMITH+JOHN"}) {
        SCOPED_TRACE(target);
        http_answer page = http_get(server->port, target);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
        EXPECT_EQ(page.body.rfind("<!doctype html>\n", 0), 0u);
        EXPECT_LT(page.body.size(), 40u * 1024);
        // The page's own script and style by their digests, kavd itself,
        // and nothing else.
        const std::string& policy = page.headers["content-security-policy"];
        EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'sha256-", 0), 0u) << policy;
        EXPECT_NE(policy.find("; connect-src 'self'; "), std::string::npos) << policy;
        EXPECT_EQ(page.headers["x-content-type-options"], "nosniff");
        EXPECT_EQ(page.headers["referrer-policy"], "no-referrer");
        EXPECT_EQ(page.headers.count("set-cookie"), 0u);
        http_answer head = http_get(server->port, target, "HEAD");
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.body, "");
        EXPECT_EQ(head.headers["content-length"], std::to_string(page.body.size()));
    }
    // The answers of the paths the page asks stay JSON.
    EXPECT_EQ(http_get(server->port, "/v1/call/w1aw").headers["content-type"], "application/json");
}

TEST_F(Kavd, RecordsHaveNamedFieldsAndRedirectsAreTold)
{
    http_answer answer = http_get(server->port, "/v1/call/wa5xyz");
    ASSERT_EQ(answer.status, 200);
    json body = json::parse(answer.body);
    ASSERT_EQ(body["records"].size(), 1u);
    json record = body["records"][0];
    // The age moves with the clock: it is checked on its own.
    ASSERT_TRUE(record["age"].is_number_integer());
    int age = record["age"];
    record.erase("age");
    EXPECT_EQ(record.dump(), R"({"callsign":"K5DAL","last_name":"SMITH","name_suffix":"JR",)"
                             R"("first_name":"JOHN","middle_initial":"Q","street":"1200 ELM ST",)"
                             R"("city":"DALLAS","state":"TX","zip":"75201","country":"United States",)"
                             R"("dxcc":291,"continent":"NA","class":"E",)"
                             R"("class_name":"EXTRA","licence_date":"1985-07-19","expiry_date":"",)"
                             R"("birth_date":"1948-05-02","previous_callsign":"WA5XYZ",)"
                             R"("previous_class":"G","location":{"latitude":"","longitude":"",)"
                             R"("gridsquare":""},"raw":"K5DAL,SMITH,JR,JOHN,Q,48123,85200,,)"
                             R"(1200 ELM ST,DALLAS,TX,75201,E,WA5XYZ,G"})");
    std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    int expected = today.tm_year + 1900 - 1948 - (today.tm_mon < 4 || (today.tm_mon == 4 && today.tm_mday < 2));
    EXPECT_EQ(age, expected);
    EXPECT_EQ(body["redirects"].dump(), R"([{"from":"WA5XYZ","to":"K5DAL"}])");

    // A redirect record in a listing is told as one.
    json listing = json::parse(http_get(server->port, "/v1/call/8abc").body);
    EXPECT_EQ(listing["records"][1].dump(), R"({"callsign":"WD8ABC","is_now":"W8ABC","raw":"WD8ABC,W8ABC"})");
}

TEST_F(Kavd, PublicShapeHasEveryMember)
{
    struct {
        const char* target;
        const char* body;
    } cases[] = {
        {"/wa5xyz/json",
         R"({"status":"VALID","type":"PERSON","current":{"callsign":"K5DAL","operClass":"EXTRA"},)"
         R"("previous":{"callsign":"WA5XYZ","operClass":"GENERAL"},"trustee":{"callsign":"","name":""},)"
         R"("name":"JOHN Q SMITH JR","address":{"line1":"1200 ELM ST","line2":"DALLAS, TX 75201","attn":""},)"
         R"("location":{"latitude":"","longitude":"","gridsquare":""},)"
         R"("otherInfo":{"grantDate":"07/19/1985","expiryDate":"","lastActionDate":"","frn":"","ulsUrl":""}})"},
        {"/W1AW/json",
         R"({"status":"VALID","type":"CLUB","current":{"callsign":"W1AW","operClass":""},)"
         R"("previous":{"callsign":"","operClass":""},"trustee":{"callsign":"","name":""},)"
         R"("name":"AMERICAN RADIO RELAY LEAGUE","address":{"line1":"225 MAIN ST",)"
         R"("line2":"NEWINGTON, CT 061111400","attn":""},)"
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

TEST_F(Kavd, PagesJoinToTheWholeListing)
{
    json whole = json::parse(http_get(server->port, "/v1/location?state=tx&city=*&limit=1000").body);
    ASSERT_GT(whole["records"].size(), 7u);
    EXPECT_EQ(whole["more"], false);
    json joined = json::array();
    bool more = true;
    for (int offset = 0; more; offset += 3) {
        json page = json::parse(
            http_get(server->port, "/v1/location?state=tx&limit=3&offset=" + std::to_string(offset)).body);
        for (auto& r : page["records"])
            joined.push_back(r);
        more = page["more"];
        ASSERT_LT(offset, 1000);
    }
    EXPECT_EQ(joined, whole["records"]);
}

TEST_F(Kavd, HeadAnswersWithoutABodyAndKeepAliveServesMany)
{
    http_connection connection(server->port);
    http_answer head = connection.request("/v1/call/w1aw", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    http_answer get = connection.request("/v1/call/w1aw");
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(head.headers["content-length"], std::to_string(get.body.size()));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(connection.request(i % 2 ? "/v1/zip/92101" : "/v1/nothing").status, i % 2 ? 200 : 404);
    EXPECT_TRUE(connection.open());
}

TEST_F(Kavd, BadRequestsAreRefusedAndKavdServesOn)
{
    // Answers that kavd gives on a connection it keeps are read to the
    // end because the client asks it to close.
    const std::string end = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    struct {
        const char* what;
        std::string bytes;
        int status;
        const char* body;
    } cases[] = {
        {"long target", "GET /v1/call/" + std::string(5000, 'A') + end, 414,
         R"({"error":"the request line is too long"})"},
        {"target of the largest length", "GET /" + std::string(4095, 'a') + end, 404,
         R"({"error":"no such path"})"},
        {"target one byte longer", "GET /" + std::string(4096, 'a') + end, 414,
         R"({"error":"the request line is too long"})"},
        {"a chunked body, and a request behind it",
         "GET /v1/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\nGET /v1/call/w1aw" + end,
         400, R"({"error":"a request has no body here"})"},
        {"asked to close", "GET /v1/call/w1aw/x" + end, 404, R"({"error":"no such path"})"},
        {"request line past the header limit", "GET /" + std::string(20000, 'A') + end, 414,
         R"({"error":"the request line is too long"})"},
        {"long header", "GET /v1/health HTTP/1.1\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n", 431,
         R"({"error":"the header is too long"})"},
        {"many headers", "GET /v1/health HTTP/1.1\r\n" + [] {
             std::string h;
             for (int i = 0; i < 600; ++i)
                 h += "X-H" + std::to_string(i) + ": value\r\n";
             return h;
         }() + "\r\n",
         431, R"({"error":"the header is too long"})"},
        {"POST to a path of GET only", "POST /v1/call/W1AW HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405,
         R"({"error":"only GET and HEAD are served here"})"},
        {"DELETE", "DELETE /v1/call/W1AW" + end, 405, R"({"error":"only GET, HEAD and POST are served"})"},
        {"unknown method", "BREW /v1/call/W1AW" + end, 405, R"({"error":"only GET, HEAD and POST are served"})"},
        {"bad escape", "GET /v1/call/W1%G1" + end, 400,
         R"({"error":"the path is not well-formed percent-encoded text"})"},
        {"bytes that are not text", "GET /v1/call/%FF%FE" + end, 400,
         R"({"error":"the path is not well-formed percent-encoded text"})"},
        {"raw byte in the target", "GET /v1/call/W1\x01" "AW" + end, 400,
         R"({"error":"the request is not well-formed HTTP"})"},
        {"not HTTP", "HELLO THERE\r\n\r\n", 400, R"({"error":"the request is not well-formed HTTP"})"},
        {"a body", "GET /v1/health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 400,
         R"({"error":"a request has no body here"})"},
        {"unknown path", "GET /etc/passwd" + end, 404, R"({"error":"no such path"})"},
        {"dot segments", "GET /v1/../../etc/passwd" + end, 404, R"({"error":"no such path"})"},
        {"no path", "GET *" + end, 400, R"({"error":"the target is not a path"})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw_answer answer = raw_exchange(server->port, c.bytes);
        EXPECT_EQ(answer.status, c.status) << answer.text.substr(0, 200);
        EXPECT_EQ(answer.body, std::string(c.body) + "\n");
        // One answer, and the connection closed after it: at the client's
        // word, or because what follows cannot be trusted to be a request.
        EXPECT_TRUE(answer.closed);
        std::size_t answers = 0;
        for (std::size_t at = 0; (at = answer.text.find("HTTP/1.1 ", at)) != std::string::npos; ++at)
            ++answers;
        EXPECT_EQ(answers, 1u) << answer.text.substr(0, 400);
        EXPECT_EQ(http_get(server->port, "/v1/call/w1aw").status, 200);
    }
}

// The whole answers as they go on the wire, head and body, for each kind of
// answer: the fields in their order and spelling, Connection only where the
// connection ends, HEAD with the length and no body, 304 with neither type
// nor length. The dates are the clock's, so their values are left out.
TEST_F(Kavd, WholeAnswersAreExact)
{
    auto without_dates = [](std::string text) {
        for (const char* name : {"\r\nDate: ", "\r\nLast-Modified: "}) {
            for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos;) {
                at += std::string_view(name).size();
                text.replace(at, text.find("\r\n", at) - at, "*");
            }
        }
        return text;
    };
    const std::string head = "Server: kavd\r\nDate: *\r\n";
    const std::string fresh = "Last-Modified: *\r\nAccess-Control-Allow-Origin: *\r\n";
    const std::string miss = R"({"error":"No record for callsign 'ZZ9ZZZ'"})" "\n";
    struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"kept open, in HTTP/1.0 and 1.1, then closed",
         "GET /v1/call/zz9zzz HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
         "HEAD /v1/call/zz9zzz HTTP/1.1\r\nHost: x\r\n\r\n"
         "GET /v1/call/w1aw HTTP/1.1\r\nHost: x\r\nIf-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n\r\n"
         "POST /v1/call/W1AW HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
         "GET /v1/call/q HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\n" + head + "Content-Type: application/json\r\n" + fresh +
             "Content-Length: 44\r\n\r\n" + miss +
             "HTTP/1.1 404 Not Found\r\n" + head + "Content-Type: application/json\r\n" + fresh +
             "Content-Length: 44\r\n\r\n" +
             "HTTP/1.1 304 Not Modified\r\n" + head + fresh + "\r\n" +
             "HTTP/1.1 405 Method Not Allowed\r\n" + head +
             "Content-Type: application/json\r\nAllow: GET, HEAD\r\nLast-Modified: *\r\n"
             "Content-Length: 46\r\n\r\n"
             R"({"error":"only GET and HEAD are served here"})" "\n"
             "HTTP/1.1 400 Bad Request\r\n" + head + "Content-Type: application/json\r\n" + fresh +
             "Connection: close\r\nContent-Length: 78\r\n\r\n"
             R"({"error":"a callsign, digit and suffix or suffix has two or more characters"})" "\n"},
        {"HTTP/1.0 without keep-alive", "GET /v1/call/zz9zzz HTTP/1.0\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\n" + head + "Content-Type: application/json\r\n" + fresh +
             "Connection: close\r\nContent-Length: 44\r\n\r\n" + miss},
        {"a method not served", "DELETE /v1/call/w1aw HTTP/1.0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\n" + head +
             "Content-Type: application/json\r\nAllow: GET, HEAD, POST\r\nConnection: close\r\n"
             "Content-Length: 47\r\n\r\n"
             R"({"error":"only GET, HEAD and POST are served"})" "\n"},
        {"not HTTP", "HELLO THERE\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n" + head +
             "Content-Type: application/json\r\nConnection: close\r\nContent-Length: 48\r\n\r\n"
             R"({"error":"the request is not well-formed HTTP"})" "\n"},
        {"the European callbook's XML",
         "GET /xml.php?id=nosuch&callsign=w1aw HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK\r\n" + head +
             "Content-Type: text/xml; charset=utf-8\r\nCache-Control: no-store\r\n" + fresh +
             "Connection: close\r\nContent-Length: 156\r\n\r\n"
             "<?xml version=\"1.0\"?>\n<HamQTH version=\"2.7\" xmlns=\"https://www.hamqth.com\">\n"
             "<session>\n<error>Session does not exist or expired</error>\n</session>\n</HamQTH>\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw_answer answer = raw_exchange(server->port, c.bytes);
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(without_dates(answer.text), c.text);
    }
}

// Record fields as a kavd of its own answers them from a small database: a
// byte that is not UTF-8, the two sides of the century window of a licence
// year, an address without a zip code, a data file ended by a Ctrl-Z.
TEST(KavdRecords, FieldsAreWrittenExactlyAtTheirEdges)
{
    std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    // Licence years run to ten years after the current one.
    int last = today.tm_year + 1900 + 10;
    char newest[3];
    char oldest[3];
    std::snprintf(newest, sizeof newest, "%02d", last % 100);
    std::snprintf(oldest, sizeof oldest, "%02d", (last + 1) % 100);
    temp_folder folder;
    build_database(folder, "db",
                   std::string("W1ABC,M\xe9NDEZ,,ANA,,,") + newest + "001,,1 A ST,BOISE,ID,,E,,\n" +
                       "W2ABC,JONES,,BOB,,," + oldest + "032,,2 B ST,RENO,NV,89501,G,,\n");
    // A Ctrl-Z after the last line ends the file as on a DOS disc.
    {
        std::FILE* data = std::fopen((folder.path() + "/db/callbkc.dat").c_str(), "ab");
        ASSERT_NE(data, nullptr);
        std::fputc(data_end_mark, data);
        std::fclose(data);
    }
    kavd_process server;
    server.start({"--db", folder.path() + "/db", "--threads", "1"});
    ASSERT_NE(server.port, 0) << server.err;

    http_answer own = http_get(server.port, "/v1/call/w1abc");
    ASSERT_EQ(own.status, 200) << own.body;
    // The byte that is not UTF-8 is written as the Latin-1 letter it is.
    json record = json::parse(own.body)["records"][0];
    EXPECT_EQ(record["last_name"], "M\xc3\xa9NDEZ");
    EXPECT_EQ(record["raw"], std::string("W1ABC,M\xc3\xa9NDEZ,,ANA,,,") + newest +
                                 "001,,1 A ST,BOISE,ID,,E,,");
    EXPECT_NE(own.body.find("\"last_name\":\"M\xc3\xa9NDEZ\""), std::string::npos) << own.body;
    EXPECT_EQ(record["licence_date"], std::to_string(last) + "-01-01");
    json other = json::parse(http_get(server.port, "/v1/call/w2abc").body)["records"][0];
    EXPECT_EQ(other["licence_date"], std::to_string(last + 1 - 100) + "-02-01");

    json shape = json::parse(http_get(server.port, "/W1ABC/json").body);
    EXPECT_EQ(shape["address"].dump(), R"({"line1":"1 A ST","line2":"BOISE, ID","attn":""})");
    EXPECT_EQ(shape["otherInfo"]["grantDate"], "01/01/" + std::to_string(last));
    json other_shape = json::parse(http_get(server.port, "/W2ABC/json").body);
    EXPECT_EQ(other_shape["address"]["line2"], "RENO, NV 89501");
    EXPECT_EQ(other_shape["otherInfo"]["grantDate"], "02/01/" + std::to_string(last + 1 - 100));

    json health = json::parse(http_get(server.port, "/v1/health").body);
    EXPECT_EQ(health["records"].dump(), R"({"callsign":2,"name":2,"location":2,"zip":2})");
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

// A kavd of its own with a short time limit.
// A name or city typed with letters beyond ASCII (UTF-8, or Latin-1 from a
// form sent in ISO-8859-1) is looked for as typed, then folded as kavbuild
// stores it; a record kept with Latin-1 bytes is found by them and written
// as the letters they are.
TEST(KavdRecords, TextTypedWithAccentsIsFoundAsTypedOrFolded)
{
    temp_folder folder;
    build_database(folder, "db",
                   "W1ABC,Mu\xc3\xb1oz,,Jos\xc3\xa9,,,,,12 Main St,San Jos\xc3\xa9,CA,95110,E\n"
                   "W5MUN,MU\xd1OZ,,ANA,,,,,1 CALLE,ESPA\xd1OLA,NM,87532,G\n");
    kavd_process server;
    server.start({"--db", folder.path() + "/db", "--threads", "1"});
    ASSERT_NE(server.port, 0) << server.err;
    struct {
        const char* target;
        int status;
        const char* callsign;   // of the one record found, or the error
    } cases[] = {
        {"/v1/name?last=Mu%C3%B1oz", 200, "W1ABC"},
        {"/v1/name?last=mu%F1oz&first=jos%E9", 200, "W1ABC"},
        {"/v1/location?state=CA&city=SAN+JOS%C3%89", 200, "W1ABC"},
        {"/v1/name?last=MU%D1OZ", 200, "W5MUN"},
        {"/v1/location?state=NM&city=ESPA%D1*", 200, "W5MUN"},
        {"/v1/name?last=Mu%C3%B1ozz", 404, "No record contains the name 'MU\xc3\xb1OZZ'"},
    };
    for (auto& c : cases) {
        http_answer r = http_get(server.port, c.target);
        EXPECT_EQ(r.status, c.status) << c.target << ": " << r.body;
        json body = json::parse(r.body, nullptr, false);
        ASSERT_FALSE(body.is_discarded()) << c.target << ": " << r.body;
        if (c.status == 200) {
            ASSERT_EQ(body["records"].size(), 1u) << c.target << ": " << r.body;
            EXPECT_EQ(body["records"][0]["callsign"], c.callsign) << c.target;
        } else {
            EXPECT_EQ(body["error"], c.callsign) << c.target;
        }
    }
    json kept = json::parse(http_get(server.port, "/v1/call/w5mun").body)["records"][0];
    EXPECT_EQ(kept["last_name"], "MU\xc3\x91OZ");
    EXPECT_EQ(kept["city"], "ESPA\xc3\x91OLA");
    EXPECT_EQ(kept["raw"], "W5MUN,MU\xc3\x91OZ,,ANA,,,,,1 CALLE,ESPA\xc3\x91OLA,NM,87532,G,,");
}

TEST(KavdClients, SlowAndIdleClientsAreCutOffWhileOthersAreServed)
{
    kavd_process server;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "1", "--timeout", "1"});
    ASSERT_NE(server.port, 0) << server.err;

    std::thread slow([&] {
        raw_answer answer = raw_exchange(server.port, "GET /v1/hea", 5000, 1500, "lth HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.status, 408);
        EXPECT_EQ(answer.body, "{\"error\":\"the request did not arrive in time\"}\n");
        EXPECT_TRUE(answer.closed);
    });
    std::thread idle([&] {
        raw_answer answer = raw_exchange(server.port, "", 5000);
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.text, "");
    });
    // Meanwhile the one worker answers everyone else.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(http_get(server.port, "/v1/health").status, 200);
    slow.join();
    idle.join();
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0);
}

const char* first_records = "W1AAA,ALPHA,,ANN,,,,,1 A ST,AUSTIN,TX,78701,E,,\n"
                            "W1BBB,BRAVO,,BOB,,,,,2 B ST,AUSTIN,TX,78702,G,,\n";
const char* second_records = "W1CCC,CHARLIE,,CAROL,,,,,3 C ST,BOISE,ID,83701,T,,\n";

TEST(KavdLifecycle, HangupReloadsAndAFailedReloadKeepsTheOldDatabase)
{
    temp_folder folder;
    build_database(folder, "db", first_records);
    kavd_process server;
    server.start({"--db", folder.path() + "/db", "--threads", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    http_connection kept(server.port);
    EXPECT_EQ(kept.request("/v1/call/W1AAA").status, 200);

    build_database(folder, "db", second_records);
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for("kavd: reloaded the database in " + folder.path() + "/db\n"));
    // A connection from before the reload asks the new database.
    EXPECT_EQ(kept.request("/v1/call/W1AAA").status, 404);
    EXPECT_EQ(kept.request("/v1/call/W1CCC").status, 200);

    std::filesystem::remove(folder.path() + "/db/callbkn.idx");
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for("still serving"));
    // Told in kavd's words: the service goes on, so nothing says it ends.
    EXPECT_NE(server.err.find("kavd: the database could not be reloaded (" + folder.path() +
                              "/db/callbkn.idx: Opening Index file: No such file or directory); "
                              "still serving " + folder.path() + "/db\n"),
              std::string::npos)
        << server.err;
    EXPECT_EQ(server.err.find("TERMINATING"), std::string::npos) << server.err;
    EXPECT_EQ(server.err.find("Terminating"), std::string::npos) << server.err;
    EXPECT_EQ(kept.request("/v1/call/W1CCC").status, 200);
    EXPECT_EQ(http_get(server.port, "/v1/zip/83701").status, 200);

    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0);
}

TEST(KavdLifecycle, SignalsStopItCleanlyWithConnectionsOpen)
{
    for (int number : {SIGTERM, SIGINT}) {
        kavd_process server;
        server.start({"--db", KAV_SAMPLE_DIR, "--threads", "2"});
        ASSERT_NE(server.port, 0) << server.err;
        http_connection idle(server.port);
        EXPECT_EQ(idle.request("/v1/call/w1aw").status, 200);
        server.signal(number);
        EXPECT_EQ(server.status(5000), 0);
        EXPECT_NE(server.err.find("kavd: stopped\n"), std::string::npos) << server.err;
    }
}

TEST(KavdLifecycle, AStopClosesHalfSentRequestsAtOnceAndAReloadWritesKavdsOwnLines)
{
    kavd_process server;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "2", "--timeout", "60"});
    ASSERT_NE(server.port, 0) << server.err;
    // A reload says so in kavd's words alone: no second location line, no
    // blank line.
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for("kavd: reloaded the database in ")) << server.err;
    EXPECT_EQ(server.err.find("Database located", server.err.find("listening on")),
              std::string::npos)
        << server.err;
    EXPECT_EQ(server.err.find("\n\n", server.err.find("listening on")), std::string::npos)
        << server.err;

    // Half a request on each of two connections: a stop does not wait a
    // minute for the rest of them.
    std::vector<std::thread> clients;
    std::atomic<int> closed{0};
    for (const char* part : {"GET /v1/call/w1aw HTTP/1.1\r\nHo", "GET /v1/ca"})
        clients.emplace_back([&server, &closed, part] {
            raw_answer got = raw_exchange(server.port, part, 30000);
            closed += got.closed && got.status == 0;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(5000), 0) << server.err;
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(closed, 2);
}

TEST(KavdLifecycle, AFolderItMayNotReadIsToldAsSuch)
{
    temp_folder folder;
    build_database(folder, "db", first_records);
    std::string db = folder.path() + "/db";
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    // The superuser reads everything: kavd runs as nobody then.
    std::string program = KAVD_BINARY;
    std::vector<std::string> before;
    if (geteuid() == 0) {
        if (!std::filesystem::exists("/usr/sbin/runuser"))
            GTEST_SKIP() << "no runuser to run kavd as another user";
        program = "/usr/sbin/runuser";
        before = {"-u", "nobody", "--", KAVD_BINARY};
    }
    struct {
        std::string folder_mode_file;   // what is made unreadable
        std::string told;
    } cases[] = {
        {db, "On file:<C:\\" + db + "> Operation:<Opening the database folder>\n"},
        {db + "/callbkc.idx", "On file:<C:\\" + db + "\\callbkc.idx> Operation:<Opening Index file>\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.folder_mode_file);
        std::filesystem::permissions(c.folder_mode_file, std::filesystem::perms::none);
        run_options options;
        options.args = before;
        options.args.insert(options.args.end(), {"--db", db, "--listen", "127.0.0.1:0"});
        run_result kavd = run_program(program, options);
        std::filesystem::permissions(c.folder_mode_file, std::filesystem::perms(0755));
        EXPECT_EQ(kavd.status, 1) << kavd.err;
        EXPECT_EQ(kavd.err, "IO ERROR - TERMINATING!\n" + c.told + " error code 13 (" +
                                std::strerror(EACCES) + ")\n");
    }
}

TEST(KavdLifecycle, RefusesToStartWithKavsMessagesAndStatuses)
{
    temp_folder folder;
    build_database(folder, "db", first_records);
    folder.write("half/callbkc.idx", "");
    build_database(folder, "cut", std::string(first_records) + second_records, {"--bytes-per-key", "20"});
    std::filesystem::resize_file(folder.path() + "/cut/callbks.dat", 30);
    build_database(folder, "nozip", first_records);
    std::filesystem::remove(folder.path() + "/nozip/callbkz.dat");
    for (const char* name : {"none", "half", "cut", "nozip"}) {
        SCOPED_TRACE(name);
        std::string place = folder.path() + "/" + name;
        run_options kav_options;
        kav_options.env = {"KAVPATH=" + place, "KAVDRV=C"};
        kav_options.args = {"q"};
        run_result kav = run_kav(kav_options);
        ASSERT_NE(kav.status, 0);

        // Told where to look by --db, and by KAVPATH as kav is.
        for (int by_kavpath = 0; by_kavpath < 2; ++by_kavpath) {
            run_options options;
            options.args = {"--listen", "127.0.0.1:0"};
            if (by_kavpath)
                options.env = kav_options.env;
            else
                options.args.insert(options.args.end(), {"--db", place});
            run_result kavd = run_program(KAVD_BINARY, options);
            EXPECT_EQ(kavd.status, kav.status);
            // kav's location line goes to standard error with the rest.
            EXPECT_EQ(kavd.err, kav.out + kav.err);
            EXPECT_EQ(kavd.out, "");
        }
    }

    struct {
        std::vector<std::string> args;
        std::string err;
    } usage_cases[] = {
        {{"--threads", "0"}, "kavd: --threads wants a number from 1 to 256\n"},
        {{"--listen", "localhost"}, "kavd: 'localhost' is not ADDRESS:PORT\n"},
        {{"--listen", "127.0.0.1:65536"}, "kavd: '127.0.0.1:65536' is not ADDRESS:PORT\n"},
        {{"--timeout", "x"}, "kavd: --timeout wants a number of seconds from 1 to 3600\n"},
        {{"--db"}, "kavd: option '--db' needs a value\n"},
        {{"--bogus"}, "kavd: unknown option '--bogus'\n"},
    };
    for (auto& c : usage_cases) {
        run_options options;
        options.args = c.args;
        run_result result = run_program(KAVD_BINARY, options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err + "Try 'kavd --help' for more information.\n");
    }

    kavd_process server;
    server.start({}, {"KAVPATH=" + folder.path() + "/db", "KAVDRV=C"});
    ASSERT_NE(server.port, 0) << server.err;
    EXPECT_EQ(server.err, "\nDatabase located in C:\\" + folder.path() +
                              "/db\nkavd: listening on 127.0.0.1:" + std::to_string(server.port) + "\n");
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0);
}

TEST(KavdLifecycle, OutputThatCannotBeWrittenIsAFailure)
{
    struct {
        std::string command;
        int status;
    } cases[] = {
        {std::string(KAVD_BINARY) + " --help", 0},
        {std::string(KAVD_BINARY) + " --help > /dev/full", 1},
        {std::string(KAVD_BINARY) + " --version > /dev/full", 1},
        {std::string(KAVD_BINARY) + " --db " + KAV_SAMPLE_DIR + " --listen 127.0.0.1:0 2> /dev/full", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command);
        run_options options;
        options.args = {"-c", c.command};
        run_result result = run_program("/bin/sh", options);
        EXPECT_EQ(result.status, c.status);
    }
}

}  // namespace
