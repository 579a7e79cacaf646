// The router called directly, on the sample database: every route of
// kavd's table, each of its parameters and each way a request is refused;
// and the table's own rules on a small table of its own.
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "server/kavd_process.h"

#include "answers.h"
#include "page.h"
#include "platform/platform.h"

namespace {

class Router : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        database_place where;
        where.country_file = test_country_file;
        where.folder = KAV_SAMPLE_DIR;
        database_fault fault;
        loaded = new std::shared_ptr<served_database>(load_served(where, 1, false, fault));
        ASSERT_TRUE(*loaded) << fault_message(fault);
    }
    static void TearDownTestSuite()
    {
        delete loaded;
        loaded = nullptr;
    }
    answer ask(const std::string& target)
    {
        request_place place = serving_place(**loaded, 0, line, day_of(std::time(nullptr)));
        return answer_target(target, place);
    }
    static std::shared_ptr<served_database>* loaded;
    char line[line_size] = {};
};
std::shared_ptr<served_database>* Router::loaded = nullptr;

// Browser loggers add a cache-buster (?_=1700000000) to every request, and
// loggers their own parameters; the public services pass over what they do
// not know, and kavd's own paths over the cache-buster alone.
TEST_F(Router, CacheBustersAndParametersTheServicesDoNotKnowArePassedOver)
{
    struct {
        const char* target;
        const char* begins;   // the body's beginning, of a 200 answer
    } cases[] = {
        {"/W1AW/json?_=1", R"({"status":"VALID","type":"CLUB",)"},
        {"/W1AW/json?x&offset=1&_=2", R"({"status":"VALID","type":"CLUB",)"},
        {"/W1AW/json?bad=%zz&worse=%C3%28", R"({"status":"VALID","type":"CLUB",)"},
        {"/W1AW/json/app?_=1", R"({"hamdb":{"version":"1","callsign":{"call":"W1AW",)"},
        {"/v1/W1AW/json/app?_=1&key=x", R"({"hamdb":{"version":"1","callsign":{"call":"W1AW",)"},
        {"/W1AW/xml?_=1", "<?xml"},
        {"/W1AW/xml/app?_=1&%ff", "<?xml"},
        {"/v1/call/w1aw?_=1700000000", R"({"records":[{"callsign":"W1AW",)"},
        {"/v1/call/abc?limit=1&_=1&_=2", R"({"records":[{"callsign":"W0ABC",)"},
        {"/v1/health?_=1", R"({"status":"ok",)"},
        {"/?q=W1AW&_=1", "<!doctype html>"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        answer reply = ask(c.target);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body.substr(0, std::strlen(c.begins)), c.begins) << reply.body;
    }
}

TEST_F(Router, EveryRouteAnswersItsSearch)
{
    struct {
        const char* target;
        int status;
        const char* begins;   // the body's beginning
    } cases[] = {
        {"/v1/call/w1aw", 200, R"({"records":[{"callsign":"W1AW",)"},
        {"/v1/call/wa5xyz?limit=1&offset=0", 200, R"({"records":[{"callsign":"K5DAL",)"},
        {"/v1/name?last=smith&first=john", 200, R"({"records":[{"callsign":"K5DAL",)"},
        {"/v1/name?first=john&last=smith&limit=1", 200, R"({"records":[{"callsign":"K5DAL",)"},
        {"/v1/location?state=mo&city=saint+louis&limit=1", 200, R"({"records":[{"callsign":"AE0Q",)"},
        {"/v1/location?city=&state=tx&limit=1", 200, R"({"records":[{"callsign":")"},
        {"/v1/zip/92101?offset=2", 200, R"({"records":[{"callsign":"W6JA",)"},
        {"/v1/health", 200, R"({"status":"ok","database":")"},
        {"/W1AW/json", 200, R"({"status":"VALID","type":"CLUB",)"},
        {"/1AW/json", 200, R"({"status":"INVALID"})"},
        {"/W1/json", 200, R"({"status":"INVALID"})"},
        // The sample database has no zip points.
        {"/v1/grid/FN31", 404,
         R"x({"error":"No records in grid square 'FN31' (the database has no zip points)"})x"},
        {"/v1/call/abc?offset=1000000000", 200, R"({"records":[],"more":false,"redirects":[]})"},
        {"/v1/call/abc?limit=1000", 200, R"({"records":[{"callsign":"W0ABC",)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        answer reply = ask(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.substr(0, std::strlen(c.begins)), c.begins) << reply.body;
        EXPECT_EQ(reply.content_type, "application/json");
        // Only the freshness of a GET answer.
        EXPECT_TRUE(reply.headers.empty());
        EXPECT_GT(reply.last_modified, 0);
        EXPECT_TRUE(reply.open_origin);
        EXPECT_EQ(reply.body.back(), '\n');
    }
}

TEST_F(Router, EveryRouteChecksItsParametersTheSameWay)
{
    struct {
        const char* target;
        int status;
        const char* error;
    } cases[] = {
        // An empty required parameter, in the path or the query.
        {"/v1/call/", 400, "parameter 'call' is missing"},
        {"/v1/zip/", 400, "parameter 'zip' is missing"},
        {"/v1/grid/", 400, "parameter 'locator' is missing"},
        {"//json", 400, "parameter 'call' is missing"},
        {"/v1/name", 400, "parameter 'last' is missing"},
        {"/v1/name?last=", 400, "parameter 'last' is missing"},
        {"/v1/name?last=&first=jo", 400, "parameter 'last' is missing"},
        {"/v1/location", 400, "parameter 'state' is missing"},
        {"/v1/location?state=&city=x", 400, "parameter 'state' is missing"},
        // An unknown parameter, on every route of kavd's own.
        {"/v1/health?x=1", 400, "unknown parameter 'x'"},
        {"/v1/health?limit=1", 400, "unknown parameter 'limit'"},
        {"/v1/health?_=1&x=1", 400, "unknown parameter 'x'"},
        {"/v1/call/w1aw?first=jo", 400, "unknown parameter 'first'"},
        {"/v1/zip/92101?zip=1", 400, "unknown parameter 'zip'"},
        {"/v1/grid/FN31?call=x", 400, "unknown parameter 'call'"},
        {"/v1/name?last=a&state=tx", 400, "unknown parameter 'state'"},
        {"/v1/location?state=tx&last=a", 400, "unknown parameter 'last'"},
        // Given twice, even when empty once.
        {"/v1/name?last=a&last=b", 400, "parameter 'last' is given twice"},
        {"/v1/location?state=tx&city=&city=x", 400, "parameter 'city' is given twice"},
        {"/v1/zip/92101?offset=1&offset=1", 400, "parameter 'offset' is given twice"},
        // The page.
        {"/v1/call/abc?limit=", 400, "limit must be a whole number from 1 to 1000"},
        {"/v1/call/abc?limit=0", 400, "limit must be a whole number from 1 to 1000"},
        {"/v1/name?last=smith&limit=1001", 400, "limit must be a whole number from 1 to 1000"},
        {"/v1/location?state=tx&limit=+1", 400, "limit must be a whole number from 1 to 1000"},
        {"/v1/zip/92101?offset=", 400, "offset must be a whole number from 0 to 1000000000"},
        {"/v1/grid/FN31?offset=1000000001", 400,
         "offset must be a whole number from 0 to 1000000000"},
        {"/v1/call/abc?offset=99999999999", 400,
         "offset must be a whole number from 0 to 1000000000"},
        // What a route's own handler refuses.
        {"/v1/call/q", 400, "a callsign, digit and suffix or suffix has two or more characters"},
        {"/v1/location?state=texas", 400, "parameter 'state' must be two letters"},
        {"/v1/grid/FN3", 400,
         "'FN3' is not a grid square: a locator of 4 or 6 characters, as FN31 or FN31pr"},
        // Misses name what was typed as the search understood it.
        {"/v1/call/zz9zzz", 404, "No record for callsign 'ZZ9ZZZ'"},
        {"/v1/name?last=nobody", 404, "No record contains the name 'NOBODY'"},
        {"/v1/name?last=nobody*&first=jo*", 404, "No record contains the name 'NOBODY JO'"},
        {"/v1/name?last=*&first=zzzz", 404, "No record contains the name '* ZZZZ'"},
        {"/v1/name?last=*&first=zz*", 404, "No record contains the name '* ZZ'"},
        {"/v1/location?state=zz", 404, "No record contains 'ZZ'"},
        {"/v1/location?state=zz&city=x", 404, "No record contains 'ZZ X'"},
        {"/v1/zip/00000", 404, "No records containing zipcode '00000'"},
        // The target itself.
        {"/v1/nothing", 404, "no such path"},
        {"/v1/call", 404, "no such path"},
        {"/v1/call/w1aw/", 404, "no such path"},
        {"/v1/health/", 404, "no such path"},
        {"//", 404, "no such path"},
        {"/?q=W1AW&sort=name", 400, "unknown parameter 'sort'"},
        {"/?q=W1AW&limit=5", 400, "unknown parameter 'limit'"},
        {"/v1/nothing?%zz", 404, "no such path"},
        {"*", 400, "the target is not a path"},
        {"/v1/call/W1%4", 400, "the path is not well-formed percent-encoded text"},
        {"/v1/call/%C3%28", 400, "the path is not well-formed percent-encoded text"},
        {"/v1/call/W1%7FAW", 400, "the path is not well-formed percent-encoded text"},
        {"/v1/name?last=%zz", 400, "the query is not well-formed percent-encoded text"},
        {"/v1/name?last=a%00", 400, "the query is not well-formed percent-encoded text"},
        {"/v1/health?%ff=1", 400, "the query is not well-formed percent-encoded text"},
        {"/v1/call/w1aw?_=%zz", 400, "the query is not well-formed percent-encoded text"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        answer reply = ask(c.target);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, std::string(R"({"error":")") + c.error + "\"}\n");
    }
}

TEST_F(Router, TheRootIsTheSearchPageWhateverItsSearch)
{
    for (const char* target : {"/", "/?q=N+SMITH+JOHN", "/?q=", "/?q=%3Cscript%3E"}) {
        SCOPED_TRACE(target);
        answer reply = ask(target);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.content_type, "text/html; charset=utf-8");
        EXPECT_EQ(reply.body.rfind("<!doctype html>\n", 0), 0u);
        // The search is the page's to read: it is never written into it.
        EXPECT_EQ(reply.body, ask("/").body);
        ASSERT_FALSE(reply.headers.empty());
        EXPECT_EQ(reply.headers[0].first, "Content-Security-Policy");
        EXPECT_EQ(reply.headers[0].second, page_policy());
    }
}

// A refusal that is not about the request's parameters (kavd too busy for
// a long search) takes the form of the route asked for: the European
// callbook's XML error on its path, kavd's JSON error on kavd's own paths
// and on the other services' shapes, whose other errors are JSON too.
TEST(RouteRefusal, IsWrittenAsTheRouteAskedForWritesItsErrors)
{
    const std::string busy = "kavd is busy; try again shortly";
    const std::string json_body = R"({"error":")" + busy + "\"}\n";
    const std::string xml_body = "<?xml version=\"1.0\"?>\n<HamQTH version=\"2.7\" "
                                 "xmlns=\"https://www.hamqth.com\">\n<session>\n<error>" +
                                 busy + "</error>\n</session>\n</HamQTH>\n";
    struct {
        const char* target;
        const std::string& body;
        const char* content_type;
    } cases[] = {
        {"/xml.php?id=1&callsign=W1AW&prg=x", xml_body, "text/xml; charset=utf-8"},
        {"/xml.php", xml_body, "text/xml; charset=utf-8"},
        {"/xml.php?id=%", xml_body, "text/xml; charset=utf-8"},
        {"/v1/name?last=*&first=ZZZZ", json_body, "application/json"},
        {"/v1/location?state=CA&limit=1000", json_body, "application/json"},
        {"/W1AW/xml", json_body, "application/json"},
        {"/W1AW/json", json_body, "application/json"},
        {"/W1AW/xml/app", json_body, "application/json"},
        {"/v1/W1AW/json/app", json_body, "application/json"},
        {"/no/such/path", json_body, "application/json"},
        {"/%zz", json_body, "application/json"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        answer reply = refusal_for(c.target, kavd_routes, kavd_route_count, 503, busy);
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.content_type, c.content_type);
    }
    // The European callbook's answers are never kept by a cache.
    answer reply = refusal_for("/xml.php", kavd_routes, kavd_route_count, 503, busy);
    ASSERT_EQ(reply.headers.size(), 1u);
    EXPECT_EQ(reply.headers[0].first, "Cache-Control");
    EXPECT_EQ(reply.headers[0].second, "no-store");
}

// A table of its own: patterns with more than one {name}, the order of the
// rows, a route's own refusals, and what a handler may set.
answer echo(const route_input& input, request_place&)
{
    answer reply;
    reply.content_type = "text/plain";
    reply.headers.emplace_back("X-Route", input.matched->pattern);
    for (const request_parameter& p : input.values)
        reply.body += p.name + "=" + p.value + ";";
    reply.body += "limit=" + std::to_string(input.limit) + ";offset=" + std::to_string(input.offset);
    std::string_view origin = input.fields.find ? input.fields.find(input.fields.context, "origin")
                                                : std::string_view();
    reply.body += ";origin=" + std::string(origin);
    return reply;
}

answer refuse_plainly(int status, const std::string& message)
{
    answer reply;
    reply.status = status;
    reply.content_type = "text/plain";
    reply.body = "refused: " + message;
    return reply;
}

const route test_routes[] = {
    {"/a/fixed", {}, 0, echo, nullptr},
    {"/a/{x}/b/{y}", {{"q", 0}}, 1, echo, nullptr},
    {"/a/{x}", {{"need", 1}}, 0, echo, refuse_plainly},
};

TEST(RouteTable, RowsAreTriedInOrderAndHandlersAnswerAsTheyLike)
{
    request_place place;
    request_fields fields;
    fields.find = [](const void*, std::string_view name) {
        return name == "origin" ? std::string_view("http://x") : std::string_view();
    };
    struct {
        const char* target;
        int status;
        const char* body;
        const char* content_type;
    } cases[] = {
        {"/a/fixed", 200, "limit=100;offset=0;origin=http://x", "text/plain"},
        {"/a/fixed?need=1", 400, R"({"error":"unknown parameter 'need'"})" "\n", "application/json"},
        {"/a/1/b/2%202?q=+3&limit=5&offset=7", 200,
         "x=1;y=2 2;q= 3;limit=5;offset=7;limit=5;offset=7;origin=http://x", "text/plain"},
        {"/a/1/b/?q=1", 400, R"({"error":"parameter 'y' is missing"})" "\n", "application/json"},
        {"/a/z?need=%C3%B1", 200, "x=z;need=\xc3\xb1;limit=100;offset=0;origin=http://x", "text/plain"},
        {"/a/z", 400, "refused: parameter 'need' is missing", "text/plain"},
        {"/a/z?need=1&limit=1", 400, "refused: unknown parameter 'limit'", "text/plain"},
        {"/a/z?need=%", 400, "refused: the query is not well-formed percent-encoded text",
         "text/plain"},
        {"/a", 404, R"({"error":"no such path"})" "\n", "application/json"},
        {"/a/1/b/2/c", 404, R"({"error":"no such path"})" "\n", "application/json"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        answer reply = route_target(c.target, test_routes, std::size(test_routes), place, fields);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.content_type, c.content_type);
        if (reply.status == 200)
            EXPECT_EQ(reply.headers.at(0).first, "X-Route");
    }
}

}  // namespace
