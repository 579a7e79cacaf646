// kavd when its database goes wrong under it: an index written over in
// place, a data file cut in place, seeks that fail. It answers 503 and never
// a 404 for a record that is there, never ends, tells each fault once, keeps
// the database in service when a reload meets damaged files, and is whole
// again after the files are mended and SIGHUP.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "http_server.h"
#include "platform/platform.h"
#include "server/kavd_process.h"

namespace {

using json = nlohmann::ordered_json;

std::string sample_records()
{
    std::ifstream in(std::string(KAV_SOURCE_DIR) + "/data/sample.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t times_in(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++found;
    return found;
}

// Callsigns of the sample spread over its callsign file.
const char* calls[] = {"W1AW", "K5DAL", "WA5XYZ", "W0ABC", "K3ABC", "W6JA", "N5EIF", "K6LNG",
                       "AE0Q", "KA0GAT", "W5WY", "N0LE"};

TEST(KavdFaults, FilesChangedInPlaceNeverTurnIntoMisses)
{
    temp_folder folder;
    // Small blocks: a cut data file loses blocks that the index still names.
    build_database(folder, "db", sample_records(), {"--bytes-per-key", "256"});
    std::string db = folder.path() + "/db";
    kavd_process server;
    server.start({"--db", db, "--threads", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    std::vector<std::string> bodies;
    for (const char* call : calls) {
        http_answer answer = http_get(server.port, std::string("/v1/call/") + call);
        ASSERT_EQ(answer.status, 200) << call;
        bodies.push_back(answer.body);
    }

    // The index written over in place, as cp or a shell's > does: kavd
    // answers from its own copy of the table.
    { std::ofstream(db + "/callbkc.idx", std::ios::binary | std::ios::trunc) << "broken\n"; }
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(http_get(server.port, std::string("/v1/call/") + calls[i]).body, bodies[i]);

    // A reload meets the damaged index: the database in service stays, and
    // kavd says so in its own words.
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for("still serving " + db + "\n")) << server.err;
    EXPECT_NE(server.err.find("kavd: the database could not be reloaded (" + db +
                              "/callbkc.idx: Reading Index File Header: "),
              std::string::npos)
        << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/W1AW").body, bodies[0]);

    // The data file cut in place: what the index names and the file lost is
    // 503, naming the file, never "No record".
    std::filesystem::resize_file(db + "/callbkc.dat", 300);
    int faults = 0;
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(calls[i]);
        http_answer answer = http_get(server.port, std::string("/v1/call/") + calls[i]);
        if (answer.status == 200) {
            EXPECT_EQ(answer.body, bodies[i]);
            continue;
        }
        EXPECT_EQ(answer.status, 503);
        std::string told = "{\"error\":\"the database cannot be read: " + db +
                           "/callbkc.dat: data file is cut short: 300 bytes, its index needs at "
                           "least ";
        EXPECT_EQ(answer.body.substr(0, told.size()), told);
        EXPECT_EQ(answer.body.substr(answer.body.size() - 3), "\"}\n");
        ++faults;
    }
    EXPECT_GT(faults, 0);
    EXPECT_EQ(http_get(server.port, "/v1/call/ZZ9ZZZ").status, 503);
    EXPECT_EQ(http_get(server.port, "/v1/health").status, 200);
    // Told once, however many requests met it.
    ASSERT_TRUE(server.wait_for("/callbkc.dat: data file is cut short")) << server.err;
    EXPECT_EQ(times_in(server.err, "kavd: the database cannot be read: " + db +
                                       "/callbkc.dat: data file is cut short: 300 bytes"),
              1u)
        << server.err;
    EXPECT_EQ(server.err.find("TERMINATING"), std::string::npos) << server.err;
    EXPECT_EQ(server.err.find("Terminating"), std::string::npos) << server.err;

    // Mended (kavbuild writes the files anew beside the old ones) and
    // reloaded: every answer is as it was.
    build_database(folder, "db", sample_records(), {"--bytes-per-key", "256"});
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for("kavd: reloaded the database in " + db + "\n")) << server.err;
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(http_get(server.port, std::string("/v1/call/") + calls[i]).body, bodies[i]);

    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

// The checks that a data file holds what its index says never refuse a
// sound database: with blocks of every size down to one byte, each search
// answers as kav does on the same files.
TEST(KavdFaults, SoundDatabasesOfAnyBlockSizeAnswerAsKavDoes)
{
    struct query {
        std::vector<std::string> words;
        std::string target;
    } queries[] = {
        {{"w1aw"}, "/v1/call/w1aw"},        {{"wa5xyz"}, "/v1/call/wa5xyz"},
        {{"abc"}, "/v1/call/abc"},          {{"8abc"}, "/v1/call/8abc"},
        {{"zz9zzz"}, "/v1/call/zz9zzz"},    {{"aa"}, "/v1/call/aa"},
        {{"zzz"}, "/v1/call/zzz"},          {{"N", "smith", ""}, "/v1/name?last=smith"},
        {{"N", "smi*", "j"}, "/v1/name?last=smi*&first=j"},
        {{"N", "aaa", ""}, "/v1/name?last=aaa"}, {{"N", "zzz", ""}, "/v1/name?last=zzz"},
        {{"S", "tx", "san*"}, "/v1/location?state=tx&city=san*"},
        {{"S", "mo", "saint louis"}, "/v1/location?state=mo&city=saint+louis"},
        {{"S", "ca", "*"}, "/v1/location?state=ca"}, {{"S", "tx", "zzz"}, "/v1/location?state=tx&city=zzz"},
        {{"S", "aa", "*"}, "/v1/location?state=aa"}, {{"Z", "92101"}, "/v1/zip/92101"},
        {{"Z", "00000"}, "/v1/zip/00000"},  {{"Z", "99999"}, "/v1/zip/99999"},
    };
    temp_folder folder;
    for (const char* bytes : {"1", "37", "300"}) {
        SCOPED_TRACE(bytes);
        std::string db = folder.path() + "/db" + bytes;
        build_database(folder, "db" + std::string(bytes), sample_records(), {"--bytes-per-key", bytes});
        kavd_process server;
        server.start({"--db", db, "--threads", "1"});
        ASSERT_NE(server.port, 0) << server.err;
        for (const query& q : queries) {
            SCOPED_TRACE(q.target);
            run_options options;
            options.env = {"KAVPATH=" + db, "KAVDRV=C"};
            options.args = {"M", "5"};
            options.args.insert(options.args.end(), q.words.begin(), q.words.end());
            run_result kav = run_kav(options);
            std::string listed = kav.out.substr(kav.out.find('\n', 1) + 1);
            http_answer answer = http_get(server.port, q.target + (q.target.find('?') == std::string::npos ? "?" : "&") + "limit=1000");
            ASSERT_TRUE(answer.status == 200 || answer.status == 404) << answer.body;
            json body = json::parse(answer.body);
            std::string got;
            if (answer.status == 200) {
                for (const json& record : body["records"])
                    got += record["raw"].get<std::string>() + "\n";
                EXPECT_EQ(got, listed);
            } else {
                EXPECT_NE(listed.find("No record"), std::string::npos) << listed;
            }
        }
        server.signal(SIGTERM);
        EXPECT_EQ(server.status(), 0) << server.err;
    }
}

// Seeks that fail, through the platform table, in a kavd running in this
// process.
std::atomic<bool> seeks_fail{false};

int failing_seek(std::FILE* stream, long offset)
{
    if (seeks_fail) {
        errno = EIO;
        return -1;
    }
    return default_platform().seek_stream(stream, offset);
}

unsigned short free_port()
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(
        context, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

TEST(KavdFaults, FailedSeeksAre503AndKavdServesOn)
{
    platform.seek_stream = failing_seek;
    server_options options;
    options.port = free_port();
    options.threads = 2;
    options.place.folder = KAV_SAMPLE_DIR;
    int port = options.port;
    testing::internal::CaptureStderr();
    int status = -1;
    std::thread running([&] { status = run_server(options); });
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        up = http_get(port, "/v1/health").status == 200;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(up);
    EXPECT_EQ(http_get(port, "/v1/call/W1AW").status, 200);

    seeks_fail = true;
    std::string sample = KAV_SAMPLE_DIR;
    std::string reason = std::string(": Seeking to start position: ") + std::strerror(EIO);
    struct {
        const char* target;
        std::string file;
    } cases[] = {
        {"/v1/call/W1AW", "callbkc.dat"},  {"/v1/call/abc", "callbkc.dat"},
        {"/W1AW/json", "callbkc.dat"},     {"/v1/zip/92101", "callbkz.dat"},
        {"/v1/name?last=smith", "callbkn.dat"}, {"/v1/location?state=tx", "callbks.dat"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        http_answer answer = http_get(port, c.target);
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.body, "{\"error\":\"the database cannot be read: " + sample + "/" +
                                   c.file + reason + "\"}\n");
    }
    EXPECT_EQ(http_get(port, "/v1/health").status, 200);
    seeks_fail = false;
    EXPECT_EQ(http_get(port, "/v1/call/W1AW").status, 200);

    ::kill(::getpid(), SIGTERM);
    running.join();
    std::string said = testing::internal::GetCapturedStderr();
    platform = default_platform();
    EXPECT_EQ(status, 0) << said;
    // Each fault told once: the callsign file's three requests, one line.
    EXPECT_EQ(times_in(said, "kavd: the database cannot be read: " + sample + "/callbkc.dat" + reason +
                                 "\n"),
              1u)
        << said;
    EXPECT_EQ(times_in(said, "kavd: the database cannot be read: "), 4u) << said;
}

}  // namespace
