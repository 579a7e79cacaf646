// kavd under load: dozens of connections ask a few thousand questions at
// once, and every answer must be kav's own for the same query, in its raw
// layout. Bounded in count and time; 127.0.0.1 only.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "server/kavd_process.h"

namespace {

using json = nlohmann::json;

struct query {
    std::vector<std::string> words;   // as given to kav
    std::string target;               // the same question to kavd
};

const query queries[] = {
    {{"w1aw"}, "/v1/call/w1aw"},
    {{"K5DAL"}, "/v1/call/K5DAL"},
    {{"wa5xyz"}, "/v1/call/wa5xyz"},
    {{"wd8abc"}, "/v1/call/wd8abc"},
    {{"abc"}, "/v1/call/abc"},
    {{"8abc"}, "/v1/call/8abc"},
    {{"aw"}, "/v1/call/aw"},
    {{"5aw"}, "/v1/call/5aw"},
    {{"zz9zzz"}, "/v1/call/zz9zzz"},
    {{"kd1gui"}, "/v1/call/kd1gui"},
    {{"k2ai"}, "/v1/call/k2ai"},
    {{"xyz"}, "/v1/call/xyz"},
    {{"N", "smith", "j"}, "/v1/name?last=smith&first=j"},
    {{"N", "smith", ""}, "/v1/name?last=smith"},
    {{"N", "smi*", ""}, "/v1/name?last=smi*"},
    {{"N", "wolfe*", ""}, "/v1/name?last=wolfe*"},
    {{"N", "white", "m"}, "/v1/name?last=white&first=m"},
    {{"N", "nobody", ""}, "/v1/name?last=nobody"},
    {{"S", "tx", "*"}, "/v1/location?state=tx"},
    {{"S", "tx", "san*"}, "/v1/location?state=tx&city=san*"},
    {{"S", "mo", "saint louis"}, "/v1/location?state=mo&city=saint%20louis"},
    {{"S", "ca", "*"}, "/v1/location?state=ca&city=*"},
    {{"S", "ny", "albany"}, "/v1/location?state=ny&city=albany"},
    {{"S", "zz", "*"}, "/v1/location?state=zz"},
    {{"Z", "92101"}, "/v1/zip/92101"},
    {{"Z", "7520"}, "/v1/zip/7520"},
    {{"Z", "061747861"}, "/v1/zip/061747861"},
    {{"Z", "00000"}, "/v1/zip/00000"},
};
constexpr int query_count = sizeof queries / sizeof queries[0];

constexpr int connections = 32;
constexpr int requests_each = 100;

// kav's answer to a query: the records in the raw layout, or its miss
// message; the location line left out.
std::string kav_answer(const query& q)
{
    run_options options;
    options.env = {"KAVPATH=" KAV_SAMPLE_DIR, "KAVDRV=C"};
    options.args = {"M", "5"};
    options.args.insert(options.args.end(), q.words.begin(), q.words.end());
    run_result result = run_kav(options);
    EXPECT_EQ(result.status, 0) << result.err;
    std::size_t located = result.out.find('\n', 1);
    std::string text = located == std::string::npos ? "" : result.out.substr(located + 1);
    // kavd names a miss without kav's blank after a name search's empty
    // first name: "the name 'NOBODY'".
    for (std::size_t at; (at = text.find(" '\n")) != std::string::npos;)
        text.replace(at, 3, "'\n");
    return text;
}

// The same text from kavd's answer.
std::string kavd_answer(const http_answer& answer)
{
    if (answer.status == 404) {
        std::string message = json::parse(answer.body)["error"];
        return message;
    }
    if (answer.status != 200)
        return "status " + std::to_string(answer.status);
    json body = json::parse(answer.body, nullptr, false);
    if (body.is_discarded() || body["more"] != false)
        return "not a whole listing";
    std::string text;
    for (const json& record : body["records"])
        text += record["raw"].get<std::string>() + "\n";
    return text;
}

TEST(KavdLoad, ManyConnectionsAtOnceGetKavsAnswers)
{
    std::vector<std::string> expected;
    for (const query& q : queries)
        expected.push_back(kav_answer(q));

    kavd_process server;
    server.start({"--db", KAV_SAMPLE_DIR, "--threads", "4"});
    ASSERT_NE(server.port, 0) << server.err;

    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::vector<std::string> first_wrong(connections);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            auto connection = std::make_unique<http_connection>(server.port);
            for (int k = 0; k < requests_each && std::chrono::steady_clock::now() < deadline; ++k) {
                int i = (c * 7 + k * 13) % query_count;
                std::string target = queries[i].target;
                target += target.find('?') == std::string::npos ? "?limit=1000" : "&limit=1000";
                http_answer answer = connection->request(target);
                // kavd keeps a connection open; a lost one fails the
                // answer and the next request opens another.
                if (answer.status == 0)
                    connection = std::make_unique<http_connection>(server.port);
                std::string got = kavd_answer(answer);
                bool same = answer.status == 200 ? got == expected[i]
                                                  : expected[i].find(got) != std::string::npos;
                if (!same && wrong++ == 0)
                    first_wrong[c] = target + ": " + got + " instead of " + expected[i];
                ++answered;
            }
        });
    }
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(answered, connections * requests_each);
    EXPECT_EQ(wrong, 0);
    for (const std::string& w : first_wrong)
        if (!w.empty())
            ADD_FAILURE() << w;

    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

}  // namespace
