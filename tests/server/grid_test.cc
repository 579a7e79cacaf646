// kavd's locations and grid squares from the zip-point file: answered with
// the file and not without it, and the grid search against a brute-force
// scan of the fixture's zip data file.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "maidenhead.h"
#include "server/kavd_process.h"

namespace {

using json = nlohmann::ordered_json;

struct fixture_point {
    std::string zip;
    std::int32_t latitude;   // millionths of a degree
    std::int32_t longitude;
};

std::string degrees_written(std::int32_t value)
{
    char text[32];
    long magnitude = value < 0 ? -static_cast<long>(value) : value;
    std::snprintf(text, sizeof text, "%s%ld.%06ld", value < 0 ? "-" : "", magnitude / 1000000,
                  magnitude % 1000000);
    return text;
}

// Zip codes around FN31 (some on the edges of squares and subsquares), one
// in Honolulu; records spread over them, some with nine-digit codes, some
// with codes the gazetteer lacks, a redirect.
struct grid_fixture {
    std::vector<fixture_point> points;
    std::string gazetteer;
    std::string records;

    grid_fixture()
    {
        points = {
            {"06001", 41000000, -72000000},  {"06002", 40999999, -72000001},
            {"06003", 41500000, -72500000},  {"06004", 41499999, -72500001},
            {"96813", 21316840, -157848490},
        };
        std::mt19937 random(16);
        std::uniform_int_distribution<std::int32_t> latitude(40500000, 42500000);
        std::uniform_int_distribution<std::int32_t> longitude(-74000000, -71000000);
        for (int i = 0; i < 30; ++i) {
            char zip[8];
            std::snprintf(zip, sizeof zip, "%05d", 6100 + i * 7);
            points.push_back({zip, latitude(random), longitude(random)});
        }
        gazetteer = "GEOID\tALAND\tAWATER\tINTPTLAT\tINTPTLONG        \r\n";
        for (const fixture_point& p : points)
            gazetteer += p.zip + "\t1000\t0\t" + degrees_written(p.latitude) + "\t" +
                         degrees_written(p.longitude) + "\r\n";
        std::uniform_int_distribution<std::size_t> which(0, points.size() + 2);
        for (int i = 0; i < 160; ++i) {
            std::string call = "K";
            call += static_cast<char>('0' + i % 10);
            call += static_cast<char>('A' + i / 26 % 26);
            call += static_cast<char>('A' + i % 26);
            call += static_cast<char>('A' + i / 10 % 26);
            std::size_t w = which(random);
            std::string zip = w < points.size() ? points[w].zip : w == points.size() ? "99999" : "";
            if (!zip.empty() && i % 3 == 0)
                zip += "1234";
            records += call + ",LAST" + std::to_string(i) + ",,FIRST,,,,,1 MAIN ST,TOWN,CT," + zip + "\n";
        }
        records += "W1ZZZ,K0AAA\n";
    }

    // The callsigns whose zip point lies in the square, in the zip data
    // file's order, read from the data file that kavbuild wrote.
    std::vector<std::string> brute_force(const std::string& zip_file, const std::string& square) const
    {
        std::map<std::string, std::string> locators;
        for (const fixture_point& p : points) {
            char locator[locator_size];
            maidenhead_locator(p.latitude, p.longitude, locator);
            locators[p.zip] = locator;
        }
        std::string wanted = square;
        for (std::size_t i = 0; i < wanted.size(); ++i)
            wanted[i] = static_cast<char>(i < 4 ? std::toupper(wanted[i]) : std::tolower(wanted[i]));
        std::vector<std::string> calls;
        for (std::size_t at = 0; at < zip_file.size();) {
            std::size_t end = zip_file.find('\n', at);
            std::string line = zip_file.substr(at, end - at);
            at = end + 1;
            std::vector<std::string> fields;
            for (std::size_t from = 0;;) {
                std::size_t comma = line.find(',', from);
                fields.push_back(line.substr(from, comma - from));
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
            if (fields.size() < 12)
                continue;
            auto found = locators.find(fields[11].substr(0, 5));
            if (found == locators.end() || found->second.compare(0, wanted.size(), wanted) != 0)
                continue;
            std::string call;
            for (char c : fields[0])
                if (c != ' ')
                    call += c;
            calls.push_back(call);
        }
        return calls;
    }
};

class KavdGrid : public testing::Test {
protected:
    void SetUp() override
    {
        gaz = folder.write("gaz.txt", fixture.gazetteer);
        build_database(folder, "with", fixture.records, {"--zip-points", gaz});
        build_database(folder, "without", fixture.records);
    }
    void start(kavd_process& server, const std::string& db)
    {
        server.start({"--db", folder.path() + "/" + db, "--threads", "2"});
        ASSERT_NE(server.port, 0) << server.err;
    }
    void stop(kavd_process& server)
    {
        server.signal(SIGTERM);
        EXPECT_EQ(server.status(), 0) << server.err;
    }

    grid_fixture fixture;
    temp_folder folder;
    std::string gaz;
};

TEST_F(KavdGrid, RecordsGetTheLocationOfTheirZipCodeOnlyWithTheFile)
{
    kavd_process with;
    start(with, "with");
    json health = json::parse(http_get(with.port, "/v1/health").body);
    EXPECT_EQ(health["zip_points"], fixture.points.size());

    // Every record's location is its zip code's, or none.
    std::map<std::string, const fixture_point*> by_zip;
    for (const fixture_point& p : fixture.points)
        by_zip[p.zip] = &p;
    json all = json::parse(http_get(with.port, "/v1/location?state=ct&limit=1000").body);
    ASSERT_EQ(all["records"].size(), 160u);
    int located = 0;
    for (const json& record : all["records"]) {
        SCOPED_TRACE(record.dump());
        std::string zip = record["zip"].get<std::string>().substr(0, 5);
        const json& location = record["location"];
        auto found = by_zip.find(zip);
        if (found == by_zip.end()) {
            EXPECT_EQ(location.dump(), R"({"latitude":"","longitude":"","gridsquare":""})");
            continue;
        }
        ++located;
        char locator[locator_size];
        maidenhead_locator(found->second->latitude, found->second->longitude, locator);
        EXPECT_EQ(location["gridsquare"], locator);
        EXPECT_EQ(location["approximate"], true);
        EXPECT_EQ(location["source"], "zip code");
        double latitude = std::stod(location["latitude"].get<std::string>());
        EXPECT_NEAR(latitude, found->second->latitude / 1e6, 0.00005);
        std::string longitude = location["longitude"];
        EXPECT_EQ(longitude.size() - longitude.find('.'), 5u) << longitude;

        // The public shape carries the same three members.
        json shape = json::parse(http_get(with.port, "/" + record["callsign"].get<std::string>() + "/json").body);
        EXPECT_EQ(shape["location"].dump(),
                  json({{"latitude", location["latitude"]},
                        {"longitude", location["longitude"]},
                        {"gridsquare", location["gridsquare"]}})
                      .dump());
    }
    EXPECT_GT(located, 100);

    // Exact answers for records on a square's corner, a millionth inside
    // the square to its south-west, and far away.
    struct {
        const char* zip;
        const char* location;
    } exact[] = {
        {"06001", R"({"latitude":"41.0000","longitude":"-72.0000","gridsquare":"FN41aa"})"},
        {"06002", R"({"latitude":"41.0000","longitude":"-72.0000","gridsquare":"FN30xx"})"},
        {"96813", R"({"latitude":"21.3168","longitude":"-157.8485","gridsquare":"BL11bh"})"},
    };
    for (auto& e : exact) {
        SCOPED_TRACE(e.zip);
        json listing = json::parse(http_get(with.port, std::string("/v1/zip/") + e.zip).body);
        ASSERT_FALSE(listing["records"].empty());
        std::string call = listing["records"][0]["callsign"];
        json shape = json::parse(http_get(with.port, "/" + call + "/json").body);
        EXPECT_EQ(shape["location"].dump(), e.location);
    }
    stop(with);

    kavd_process without;
    start(without, "without");
    json plain = json::parse(http_get(without.port, "/v1/location?state=ct&limit=1000").body);
    for (const json& record : plain["records"])
        EXPECT_EQ(record["location"].dump(), R"({"latitude":"","longitude":"","gridsquare":""})");
    EXPECT_FALSE(json::parse(http_get(without.port, "/v1/health").body).contains("zip_points"));
    stop(without);
}

TEST_F(KavdGrid, GridSearchListsWhatABruteForceScanFinds)
{
    kavd_process server;
    start(server, "with");
    std::string zip_file = folder.read("with/callbkz.dat");
    std::vector<std::string> squares = {"FN31", "fn31", "FN41", "FN30", "FN32", "FN41aa", "fn30XX",
                                        "FN31sm", "FN31RL", "BL11", "bl11bh", "AA00", "RR99xx"};
    for (const fixture_point& p : fixture.points) {
        char locator[locator_size];
        maidenhead_locator(p.latitude, p.longitude, locator);
        squares.push_back(locator);
    }
    int with_records = 0;
    for (const std::string& square : squares) {
        SCOPED_TRACE(square);
        std::vector<std::string> expected = fixture.brute_force(zip_file, square);
        http_answer whole = http_get(server.port, "/v1/grid/" + square + "?limit=1000");
        if (expected.empty()) {
            EXPECT_EQ(whole.status, 404);
            continue;
        }
        ++with_records;
        ASSERT_EQ(whole.status, 200) << whole.body;
        json body = json::parse(whole.body);
        std::vector<std::string> calls;
        for (const json& record : body["records"])
            calls.push_back(record["callsign"]);
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(body["more"], false);
        grid_square parsed;
        ASSERT_EQ(parse_locator(square, parsed), 0);
        EXPECT_EQ(body["gridsquare"], parsed.locator);

        // Pages of 7 join to the same listing.
        std::vector<std::string> joined;
        bool more = true;
        for (int offset = 0; more && offset < 1000; offset += 7) {
            json page = json::parse(
                http_get(server.port, "/v1/grid/" + square + "?limit=7&offset=" + std::to_string(offset))
                    .body);
            for (const json& record : page["records"])
                joined.push_back(record["callsign"]);
            more = page["more"];
        }
        EXPECT_EQ(joined, expected);
    }
    EXPECT_GT(with_records, 10);

    struct {
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {"/v1/grid/AA00", 404, R"({"error":"No records in grid square 'AA00'"})"},
        {"/v1/grid/aa00AA", 404, R"({"error":"No records in grid square 'AA00aa'"})"},
        {"/v1/grid/FN3", 400,
         R"({"error":"'FN3' is not a grid square: a locator of 4 or 6 characters, as FN31 or FN31pr"})"},
        {"/v1/grid/FN31p", 400,
         R"({"error":"'FN31p' is not a grid square: a locator of 4 or 6 characters, as FN31 or FN31pr"})"},
        {"/v1/grid/SN31", 400,
         R"({"error":"'SN31' is not a grid square: a locator of 4 or 6 characters, as FN31 or FN31pr"})"},
        {"/v1/grid/FN31yy", 400,
         R"({"error":"'FN31yy' is not a grid square: a locator of 4 or 6 characters, as FN31 or FN31pr"})"},
        {"/v1/grid/FN31prx", 400,
         R"({"error":"'FN31prx' is not a grid square: a locator of 4 or 6 characters, as FN31 or FN31pr"})"},
        {"/v1/grid/FN%2031", 400,
         R"({"error":"'FN 31' is not a grid square: a locator of 4 or 6 characters, as FN31 or FN31pr"})"},
        {"/v1/grid/FN31?sort=1", 400, R"({"error":"unknown parameter 'sort'"})"},
        {"/v1/grid/FN31?offset=100000", 200, R"({"records":[],"more":false,"gridsquare":"FN31"})"},
        {"/v1/grid", 404, R"({"error":"no such path"})"},
        {"/v1/grid/FN31/x", 404, R"({"error":"no such path"})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        http_answer answer = http_get(server.port, c.target);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body + "\n");
    }
    stop(server);

    kavd_process without;
    start(without, "without");
    http_answer none = http_get(without.port, "/v1/grid/FN31");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body,
              R"x({"error":"No records in grid square 'FN31' (the database has no zip points)"})x" "\n");
    stop(without);
}

// Many connections at once, each asking for locations and grid squares on
// its own worker's stream, get the answers that one connection gets (under
// the thread sanitizer in CI). Bounded: 8 connections of 60 requests.
TEST_F(KavdGrid, ManyConnectionsGetTheAnswersOfOne)
{
    kavd_process server;
    start(server, "with");
    std::vector<std::string> targets = {"/v1/grid/FN31", "/v1/grid/fn41?limit=3&offset=2",
                                        "/v1/grid/FN30xx", "/v1/grid/BL11bh", "/v1/zip/06001",
                                        "/v1/location?state=ct&limit=50", "/K0AAA/json",
                                        "/v1/call/aaa", "/v1/grid/AA00"};
    std::vector<std::string> expected;
    for (const std::string& target : targets)
        expected.push_back(http_get(server.port, target).body);
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            http_connection connection(server.port);
            for (int i = 0; i < 60; ++i) {
                std::size_t which = static_cast<std::size_t>(c * 7 + i) % targets.size();
                if (connection.request(targets[which]).body != expected[which])
                    ++wrong;
            }
        });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(wrong.load(), 0);
    stop(server);
}

// A damaged zip-point file is told on standard error; kavd serves the
// records without a location, and a reload with a mended file brings the
// locations back.
TEST_F(KavdGrid, DamagedFileIsToldAndTheRecordsServedWithoutLocation)
{
    std::string good = folder.read("with/callbkzip.txt");
    folder.write("with/callbkzip.txt", good.substr(0, good.size() - 3));
    kavd_process server;
    start(server, "with");
    EXPECT_NE(server.err.find("kavd: C:\\" + folder.path() + "/with\\callbkzip.txt is damaged: its "
                              "header tells of 35 zip codes, which take 1044 bytes, but it has 1041; "
                              "the records are answered without a location\n"),
              std::string::npos)
        << server.err;
    json listing = json::parse(http_get(server.port, "/v1/zip/06001").body);
    ASSERT_FALSE(listing["records"].empty());
    EXPECT_EQ(listing["records"][0]["location"]["gridsquare"], "");

    folder.write("with/callbkzip.txt", good);
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for("kavd: reloaded the database"));
    listing = json::parse(http_get(server.port, "/v1/zip/06001").body);
    ASSERT_FALSE(listing["records"].empty());
    EXPECT_EQ(listing["records"][0]["location"]["gridsquare"], "FN41aa");
    stop(server);
}

TEST_F(KavdGrid, AGridSearchAfterItsDataFileIsCutIsNeverAMiss)
{
    kavd_process server;
    start(server, "with");
    std::vector<std::string> squares = {"FN31", "FN41", "FN30", "FN32", "BL11"};
    std::vector<std::string> bodies;
    for (const std::string& square : squares)
        bodies.push_back(http_get(server.port, "/v1/grid/" + square + "?limit=1000").body);
    // The zip code file cut in place to its first records: a square whose
    // records were lost is 503, never "No records".
    std::filesystem::resize_file(folder.path() + "/with/callbkz.dat", 200);
    int faults = 0;
    for (std::size_t i = 0; i < squares.size(); ++i) {
        SCOPED_TRACE(squares[i]);
        http_answer answer = http_get(server.port, "/v1/grid/" + squares[i] + "?limit=1000");
        if (answer.status == 200)
            EXPECT_EQ(answer.body, bodies[i]);
        else
            EXPECT_EQ(answer.status, 503) << answer.body;
        faults += answer.status == 503;
    }
    EXPECT_GT(faults, 0);
    stop(server);
}

}  // namespace
