// kavd tried as an attacker or a careless client would: a client that never
// reads its answers while kavd is told to stop, reloads while clients ask,
// the descriptor limit reached, requests without a host or with text that
// must not reach the log as it came; and the defaults that a plain start
// picks (the processors it may run on, a host name to listen on). Bounded
// in count and time; 127.0.0.1 only.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "server/kavd_process.h"

namespace {

// A connection made with a small receive buffer, that sends bytes and then
// reads nothing; -1 when it cannot be made.
int stubborn_client(int port, const std::string& bytes)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int count_of(const std::string& text, const std::string& part)
{
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(KavdAbuse, StopEndsWithinTheTimeLimitWhenAClientNeverReads)
{
    kavd_process server;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "1", "--timeout", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    // Many long answers asked for at once and never read: kavd's writes
    // fill the socket and wait for a reader that never comes.
    std::string asked;
    for (int i = 0; i < 400; ++i)
        asked += "GET /v1/location?state=tx&limit=1000 HTTP/1.1\r\nHost: x\r\n\r\n";
    int fd = stubborn_client(server.port, asked);
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Others are answered meanwhile, and a request under way at the stop
    // is still answered.
    EXPECT_EQ(http_get(server.port, "/v1/call/w1aw").status, 200);

    server.signal(SIGTERM);
    // The time limit and a sweep's interval, with room to spare; without
    // the limit kavd would wait for the client as long as it stays.
    EXPECT_EQ(server.status(6000), 0) << server.err;
    EXPECT_NE(server.err.find("kavd: stopped\n"), std::string::npos) << server.err;
    ::close(fd);
}

TEST(KavdAbuse, HangupsWhileClientsAskLoseNoAnswer)
{
    kavd_process server;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    std::atomic<bool> done{false};
    std::atomic<int> answered{0}, wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            http_connection connection(server.port);
            while (!done && std::chrono::steady_clock::now() < deadline) {
                http_answer answer = connection.request(c % 2 ? "/v1/call/w1aw" : "/v1/zip/92101");
                if (answer.status != 200)
                    ++wrong;
                ++answered;
            }
        });
    }
    for (int reload = 1; reload <= 4; ++reload) {
        server.signal(SIGHUP);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count_of(server.err, "kavd: reloaded the database") < reload &&
               std::chrono::steady_clock::now() < until)
            server.wait_for("\x01never", 50);
        ASSERT_EQ(count_of(server.err, "kavd: reloaded the database"), reload) << server.err;
    }
    done = true;
    for (std::thread& t : clients)
        t.join();
    EXPECT_GT(answered, 0);
    EXPECT_EQ(wrong, 0);
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

TEST(KavdAbuse, TheDescriptorLimitIsToldOnceAndKavdRecovers)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The sanitizers' runtime needs descriptors of its own (a pipe to test
    // that memory can be read, a file for its report), so a kavd held at its
    // limit cannot be checked by them: it is tried in the other builds.
    GTEST_SKIP() << "a sanitized kavd needs descriptors beyond its limit";
#endif
#endif
    kavd_process server;
    server.descriptor_limit = 40;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "1"});
    ASSERT_NE(server.port, 0) << server.err;
    std::vector<int> held;
    for (int i = 0; i < 60; ++i) {
        int fd = stubborn_client(server.port, "");
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    ASSERT_TRUE(server.wait_for("kavd: cannot take a connection: ")) << server.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int fd : held)
        ::close(fd);
    ASSERT_TRUE(server.wait_for("kavd: taking connections again\n")) << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/w1aw").status, 200);
    EXPECT_EQ(count_of(server.err, "cannot take a connection"), 1) << server.err;
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

TEST(KavdEdges, AnswersAreDatedAndAnHttp11RequestNamesItsHost)
{
    kavd_process server;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "1"});
    ASSERT_NE(server.port, 0) << server.err;

    http_answer answer = http_get(server.port, "/v1/call/w1aw");
    EXPECT_TRUE(std::regex_match(answer.headers["date"],
                                 std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                                            "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                            "20[0-9][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT")))
        << answer.headers["date"];

    const char* refusal = "{\"error\":\"the request must name its host in one Host header\"}\n";
    struct {
        const char* what;
        const char* bytes;
        int status;
    } cases[] = {
        {"HTTP/1.1 without Host", "GET /v1/call/w1aw HTTP/1.1\r\nConnection: close\r\n\r\n", 400},
        {"two Hosts", "GET /v1/call/w1aw HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n", 400},
        {"two Hosts in HTTP/1.0", "GET /v1/call/w1aw HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"HTTP/1.0 without Host", "GET /v1/call/w1aw HTTP/1.0\r\n\r\n", 200},
        {"HTTP/1.1 with Host", "GET /v1/call/w1aw HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw_answer got = raw_exchange(server.port, c.bytes);
        EXPECT_EQ(got.status, c.status) << got.text;
        EXPECT_TRUE(got.closed);
        if (c.status == 400)
            EXPECT_EQ(got.body, refusal);
        EXPECT_NE(got.text.find("\r\nDate: "), std::string::npos);
    }
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

TEST(KavdEdges, TheLogEscapesWhatTheClientSent)
{
    kavd_process server;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "1", "--log"});
    ASSERT_NE(server.port, 0) << server.err;
    std::string end = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    raw_exchange(server.port, "GET /v1/call/a\"b\\c\xc3\xa9" + end);
    raw_exchange(server.port, "BR\"EW /x" + end);
    ASSERT_TRUE(server.wait_for("\"GET /v1/call/a\\\"b\\\\c\\xc3\\xa9\" 404 ")) << server.err;
    // A method that is no token is not HTTP at all; the log says so
    // without its text.
    ASSERT_TRUE(server.wait_for("\"-\" 400 ")) << server.err;
    EXPECT_EQ(server.err.find("a\"b"), std::string::npos) << server.err;
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

TEST(KavdEdges, ThreadsFollowTheProcessorsItMayRunOn)
{
    if (std::thread::hardware_concurrency() < 3)
        GTEST_SKIP() << "needs three processors";
    int counted[2] = {};
    for (int processors : {1, 2}) {
        kavd_process server;
        server.processors = processors;
        server.start({"--db", KAV_SAMPLE_DIR});
        ASSERT_NE(server.port, 0) << server.err;
        // Connections go to the workers in turn: once each has answered
        // one, every worker's thread runs.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(http_get(server.port, "/v1/health").status, 200);
        std::ifstream status("/proc/" + std::to_string(server.pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0)
                counted[processors - 1] = std::stoi(line.substr(8));
        server.signal(SIGTERM);
        EXPECT_EQ(server.status(), 0) << server.err;
    }
    EXPECT_GT(counted[0], 0);
    EXPECT_EQ(counted[1] - counted[0], 1);
}

TEST(KavdEdges, AHostNameToListenOnIsResolvedFirst)
{
    kavd_process server;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "1", "--listen", "localhost:0"}, {}, true);
    ASSERT_NE(server.port, 0) << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/w1aw").status, 200);
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;

    // Refused before the database is looked at: this one is not there.
    run_options options;
    options.args = {"--db", "/nonexistent/db", "--listen", "nosuch.invalid:7373"};
    run_result result = run_program(KAVD_BINARY, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("kavd: cannot find the address of 'nosuch.invalid': ", 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find("\nTry 'kavd --help' for more information.\n"), std::string::npos);
    EXPECT_EQ(result.err.find("Database"), std::string::npos);
    EXPECT_EQ(result.err.find("ERROR"), std::string::npos);
}

}  // namespace

namespace {

// count records all in Texas: callsigns K0AAA onwards, every last name
// SMITH and every first name JOHN, one zip code.
std::string texas_records(int count)
{
    std::string records;
    for (int i = 0; i < count; ++i) {
        char call[8] = {'K', static_cast<char>('0' + i / 17576 % 10),
                        static_cast<char>('A' + i / 676 % 26), static_cast<char>('A' + i / 26 % 26),
                        static_cast<char>('A' + i % 26), 0};
        records += std::string(call) + ",SMITH,,JOHN,Q,,,,1 MAIN ST,AUSTIN,TX,78701,E,,\n";
    }
    return records;
}

// One request on a connection of its own, and the order its answer came in.
struct timed_request {
    std::string target;
    http_answer answer;
    int order = 0;
};

TEST(KavdAbuse, ASearchThatReadsFarHoldsUpNoOtherConnection)
{
    temp_folder folder;
    build_database(folder, "db", texas_records(100000));
    kavd_process server;
    server.start({"--db", folder.path() + "/db", "--threads", "1"});
    ASSERT_NE(server.port, 0) << server.err;

    // The whole name file read for a first name that no one has, four
    // times on the one worker; a callsign asked for just after them is
    // answered before the last of them, and so is a page near the end of
    // the state's run, which the index's counts find without a long read.
    std::atomic<int> answered{0};
    timed_request far[4], near{"/v1/call/K0AAB"},
        deep{"/v1/location?state=tx&offset=99990&limit=4"};
    auto ask = [&](timed_request& r) {
        r.answer = http_get(server.port, r.target);
        r.order = ++answered;
    };
    std::vector<std::thread> askers;
    for (timed_request& r : far) {
        r.target = "/v1/name?last=*&first=ZZZZ";
        askers.emplace_back(ask, std::ref(r));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    askers.emplace_back(ask, std::ref(near));
    askers.emplace_back(ask, std::ref(deep));
    for (std::thread& t : askers)
        t.join();
    EXPECT_EQ(near.answer.status, 200);
    int last_far = 0;
    for (timed_request& r : far) {
        EXPECT_EQ(r.answer.status, 404);
        EXPECT_EQ(r.answer.body, "{\"error\":\"No record contains the name '* ZZZZ'\"}\n");
        last_far = std::max(last_far, r.order);
    }
    EXPECT_LT(near.order, last_far);
    ASSERT_EQ(deep.answer.status, 200);
    EXPECT_EQ(nlohmann::json::parse(deep.answer.body)["records"].size(), 4u);
    EXPECT_LT(deep.order, last_far);

    // A long listing finished off the worker is the listing itself: its
    // first page is the one a short request gets.
    http_answer whole = http_get(server.port, "/v1/location?state=tx&limit=1000&offset=5000");
    http_answer page = http_get(server.port, "/v1/location?state=tx&limit=10&offset=5000");
    ASSERT_EQ(whole.status, 200);
    ASSERT_EQ(page.status, 200);
    auto records_of = [](const std::string& body) {
        return nlohmann::json::parse(body)["records"];
    };
    auto all = records_of(whole.body);
    ASSERT_EQ(all.size(), 1000u);
    auto first = records_of(page.body);
    ASSERT_EQ(first.size(), 10u);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(all[i], first[i]);
    EXPECT_EQ(all[0]["callsign"], "K0HKI");
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

TEST(KavdAbuse, LongAnswersNeverTakenLeaveShortAnswersServed)
{
    temp_folder folder;
    build_database(folder, "db", texas_records(3000));
    kavd_process server;
    server.start({"--db", folder.path() + "/db", "--threads", "2", "--timeout", "1"});
    ASSERT_NE(server.port, 0) << server.err;
    // Each answer is about half a megabyte, six asked for at once on each
    // of forty connections that never read: more than the room kavd gives
    // long answers, once the sockets' buffers are full.
    std::string asked;
    for (int i = 0; i < 6; ++i)
        asked += "GET /v1/location?state=tx&limit=1000 HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) {
        int fd = stubborn_client(server.port, asked);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Short answers are never held back, and a long one is answered or
    // refused as busy, never left waiting past the time limit.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(http_get(server.port, "/v1/call/K0AAB").status, 200);
    raw_answer waited = raw_exchange(server.port,
                                     "GET /v1/location?state=tx&limit=1000 HTTP/1.1\r\nHost: x\r\n"
                                     "Connection: close\r\n\r\n",
                                     8000);
    EXPECT_TRUE(waited.status == 200 || waited.status == 503) << waited.status;
    if (waited.status == 503) {
        EXPECT_TRUE(waited.body == "{\"error\":\"kavd holds as many long answers as it may; try "
                                   "again shortly\"}\n" ||
                    waited.body == "{\"error\":\"kavd is busy with long searches; try again "
                                   "shortly\"}\n")
            << waited.body;
        EXPECT_NE(waited.text.find("\r\nRetry-After: 1\r\n"), std::string::npos);
    }
    // Once the clients are gone the long searches left are refused or
    // answered in turn, and long answers are served again.
    for (int fd : held)
        ::close(fd);
    int status = 0;
    for (int tries = 0; tries < 20 && status != 200; ++tries) {
        status = http_get(server.port, "/v1/location?state=tx&limit=1000").status;
        if (status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(status, 200);
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

// Records and requests at the edges of what kavd reads and writes, each a
// fault that a change of the code could bring: text JSON and XML must
// escape, a birth year before the licence-date window, an accented first
// name beside a plain last name, a state of one letter, a club, a Canadian
// province, a replaced callsign, the free callbook's form without an
// application name.
TEST(KavdEdges, OneTableOfEdgeRecordsAndRequests)
{
    const char* edge_records =
        "W5EDG,GARCIA,,JOSE,,30150,20150,,12 \"A\" ST\\B,AUSTIN,TX,78701,E,,\n"
        "AA0A,AG0VFI\n"
        "AG0VFI,DOE,,JANE,,,20150,,1 ELM ST,DENVER,CO,80216,G,AA0A,G\n"
        "VE3CLB,OTTAWA VALLEY RADIO CLUB,,,,,20150,,1 CLUB RD,OTTAWA,ON,K1A0B1,A,,\n";
    temp_folder folder;
    build_database(folder, "db", edge_records);
    kavd_process server;
    server.start({"--db", folder.path() + "/db", "--threads", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    std::string id = http_get(server.port, "/xml.php?u=a&p=b").body;
    id = id.substr(id.find("<session_id>") + 12, 40);
    std::string search = "/xml.php?id=" + id + "&prg=test&callsign=";
    struct {
        std::string target;
        int status;
        std::vector<std::string> holds;   // parts the body must hold
        std::vector<std::string> lacks;   // and must not
    } cases[] = {
        {"/v1/call/W5EDG", 200, {R"("street":"12 \"A\" ST\\B")", R"("birth_date":"1930-05-30")"}, {}},
        {"/W5EDG/json", 200, {R"("line1":"12 \"A\" ST\\B")"}, {}},
        {"/W5EDG/xml/test", 200, {"<addr1>12 \"A\" ST\\B</addr1>"}, {}},
        {search + "w5edg", 200, {"<birth_year>1930</birth_year>", "<nick>JOSE</nick>"}, {}},
        {"/v1/name?last=garcia&first=jos%C3%A9", 200, {R"("callsign":"W5EDG")"}, {}},
        {"/v1/name?last=GARCIA&first=JOS%C9", 200, {R"("callsign":"W5EDG")"}, {}},
        {"/v1/location?state=M", 400, {"state"}, {}},
        {"/v1/W5EDG/json", 200, {R"("call":"W5EDG")", R"("status":"OK")"}, {}},
        {"/v1/W5EDG/xml", 200, {"<call>W5EDG</call>"}, {}},
        {"/v1/ZZ9ZZZ/json", 200, {R"("call":"NOT_FOUND")"}, {}},
        // The replaced callsign is answered as asked; the public shape
        // tells the callsign it is now.
        {"/AA0A/xml/test", 200, {"<call>AA0A</call>", "<name>DOE</name>"}, {"AG0VFI"}},
        {"/v1/AA0A/json", 200, {R"("call":"AA0A")"}, {"AG0VFI"}},
        {search + "aa0a", 200, {"<callsign>AA0A</callsign>", "<nick>JANE</nick>"}, {"AG0VFI"}},
        {"/AA0A/json", 200, {R"("current":{"callsign":"AG0VFI")"}, {}},
        {search + "ag0vfi", 200, {"<callsign>AG0VFI</callsign>"}, {}},
        // A club has no first name: it is shown by its name. A province is
        // the European service's district.
        {search + "ve3clb", 200,
         {"<nick>OTTAWA VALLEY RADIO CLUB</nick>", "<district>ON</district>"}, {"us_state"}},
        {search + "w5edg", 200, {"<us_state>TX</us_state>"}, {"district"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        http_answer answer = http_get(server.port, c.target);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        for (const std::string& part : c.holds)
            EXPECT_NE(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
        for (const std::string& part : c.lacks)
            EXPECT_EQ(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
        if (answer.headers["content-type"] == "application/json")
            EXPECT_FALSE(nlohmann::json::parse(answer.body, nullptr, false).is_discarded())
                << answer.body;
    }
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

TEST(KavdEdges, AClientThatStopsReadingALongAnswerIsCutOff)
{
    temp_folder folder;
    build_database(folder, "db", texas_records(3000));
    kavd_process server;
    server.start({"--db", folder.path() + "/db", "--threads", "2", "--timeout", "1"});
    ASSERT_NE(server.port, 0) << server.err;
    std::string whole = http_get(server.port, "/v1/location?state=tx&limit=1000").body;
    ASSERT_GT(whole.size(), 200000u);
    // Eight answers asked for at once, more than the sockets' buffers hold.
    std::string asked;
    for (int i = 0; i < 8; ++i)
        asked += "GET /v1/location?state=tx&limit=1000 HTTP/1.1\r\nHost: x\r\n\r\n";
    int fd = stubborn_client(server.port, asked);
    ASSERT_GE(fd, 0);
    // Past the time limit to take the answer, kavd has closed the
    // connection: reading on finds its end before the whole answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::size_t got = 0;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        got += static_cast<std::size_t>(n);
    bool ended = n == 0 || errno == ECONNRESET;
    ::close(fd);
    EXPECT_TRUE(ended) << std::strerror(errno);
    EXPECT_LT(got, 8 * whole.size());
    EXPECT_EQ(http_get(server.port, "/v1/call/K0AAB").status, 200);
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

}  // namespace
