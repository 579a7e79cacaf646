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
#include <map>
#include <set>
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

// Writes the bytes of one file over another in place, as cp does: the
// file keeps its inode, so that a stream open on it reads the new bytes.
void copy_in_place(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::ofstream out(to, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    out << bytes.str();
}

// The sample's records with every third one left out, and extra new ones,
// so that its files are of another build than the sample's (longer with
// 200 extra, shorter with none).
std::string other_records(int extra)
{
    std::stringstream in(sample_records());
    std::string line, kept;
    int n = 0;
    while (std::getline(in, line))
        if (line.empty() || line[0] == '#' || ++n % 3 != 0)
            kept += line + "\n";
    for (int i = 0; i < extra; ++i) {
        std::string suffix = {static_cast<char>('A' + i / 26 % 26), static_cast<char>('A' + i % 26), 'Q'};
        kept += "KZ" + std::to_string(i % 10) + suffix + ",ZULU,,ZED,,,,,1 Z ST,AUSTIN,TX,78701,E,,\n";
    }
    return kept;
}

// The callsigns of the records, or of its normal records alone (not of
// its redirects, which may lead to a record left out).
std::vector<std::string> callsigns_of(const std::string& records, bool normal_only = false)
{
    std::stringstream in(records);
    std::string line;
    std::vector<std::string> found;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#' && line.find(',') != std::string::npos &&
            (!normal_only || line.size() >= 20))
            found.push_back(line.substr(0, line.find(',')));
    return found;
}

// kavd's standard error waited on until it holds text from the given place on.
bool told_after(kavd_process& server, std::size_t from, const std::string& text,
                int timeout_ms = 10000)
{
    for (int waited = 0; waited < timeout_ms; waited += 100) {
        if (server.err.find(text, from) != std::string::npos)
            return true;
        // Reads what kavd writes for a tenth of a second (a text it never
        // writes: wait_for would stop at once at one it wrote before).
        server.wait_for(std::string(1, '\x01'), 100);
    }
    return server.err.find(text, from) != std::string::npos;
}

TEST(KavdFaults, AFileCopiedOverInPlaceIsNeverAMissAndIsLoadedOnceWhole)
{
    temp_folder folder;
    build_database(folder, "a", sample_records(), {"--bytes-per-key", "512"});
    build_database(folder, "b", other_records(200), {"--bytes-per-key", "512"});
    std::string a = folder.path() + "/a", b = folder.path() + "/b";
    std::vector<std::string> calls_a = callsigns_of(sample_records());
    std::vector<std::string> calls_b = callsigns_of(other_records(200), true);
    kavd_process server;
    server.start({"--db", a, "--threads", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    std::map<std::string, std::string> bodies;
    for (const std::string& call : calls_a) {
        http_answer answer = http_get(server.port, "/v1/call/" + call);
        ASSERT_TRUE(answer.status == 200 || answer.status == 404) << call;
        bodies[call] = answer.body;
    }

    // Another build's callsign file copied over the served one: no answer
    // is a miss, in any shape, until kavd has files of one build loaded.
    std::size_t before = server.err.size();
    copy_in_place(b + "/callbkc.dat", a + "/callbkc.dat");
    std::string wrong_key = "kavd: the database could not be reloaded (" + a +
                            "/callbkc.dat: data file does not match its index: the key of block ";
    struct {
        std::string target;
        std::string miss;   // what a miss would say
    } shapes[] = {
        {"/v1/call/ZZ9ZZZ", "No record"},
        {"/ZZ9ZZZ/json", "INVALID"},
        {"/ZZ9ZZZ/xml/test", "NOT_FOUND"},
        {"/v1/name?last=NOSUCHNAME", "No record"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const std::string& call : calls_a) {
            SCOPED_TRACE(call);
            http_answer answer = http_get(server.port, "/v1/call/" + call);
            if (answer.status == 200)
                EXPECT_EQ(answer.body, bodies[call]);
            else
                EXPECT_EQ(answer.status, 503) << answer.body;
        }
        for (auto& shape : shapes) {
            SCOPED_TRACE(shape.target);
            http_answer answer = http_get(server.port, shape.target);
            EXPECT_EQ(answer.status, 503) << answer.body;
            EXPECT_EQ(answer.body.find(shape.miss), std::string::npos) << answer.body;
        }
        // The second round after kavd has tried to load the new files: the
        // callsign file does not fit the index beside it, which it names.
        if (round == 0)
            ASSERT_TRUE(told_after(server, before, wrong_key)) << server.err;
    }
    EXPECT_NE(server.err.find("still serving " + a + " (its searches answer 503", before),
              std::string::npos)
        << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/health").status, 200);

    // The callsign index copied too: the four files still are not of one
    // build, which their indexes' headers tell.
    before = server.err.size();
    copy_in_place(b + "/callbkc.idx", a + "/callbkc.idx");
    ASSERT_TRUE(told_after(server, before, "/callbkc.idx: the database files are not of one build"))
        << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/ZZ9ZZZ").status, 503);

    // Every file copied: kavd loads them by itself, and answers from them.
    before = server.err.size();
    for (const char* name : {"callbkn.dat", "callbkn.idx", "callbks.dat", "callbks.idx",
                             "callbkz.dat", "callbkz.idx"})
        copy_in_place(b + "/" + name, a + "/" + name);
    ASSERT_TRUE(told_after(server, before, "kavd: reloaded the database in " + a + "\n"))
        << server.err;
    for (const std::string& call : calls_b) {
        SCOPED_TRACE(call);
        EXPECT_EQ(http_get(server.port, "/v1/call/" + call).status, 200);
    }
    EXPECT_EQ(http_get(server.port, "/v1/call/KZ0AAQ").status, 200);
    EXPECT_EQ(http_get(server.port, "/v1/call/ZZ9ZZZ").status, 404);
    EXPECT_EQ(http_get(server.port, "/ZZ9ZZZ/json").body, "{\"status\":\"INVALID\"}\n");

    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

TEST(KavdFaults, AnIndexOfAnotherBuildIsRefusedAndTheOldDatabaseServes)
{
    temp_folder folder;
    build_database(folder, "a", sample_records(), {"--bytes-per-key", "512"});
    build_database(folder, "b", other_records(0), {"--bytes-per-key", "512"});
    std::string a = folder.path() + "/a", b = folder.path() + "/b";
    kavd_process server;
    server.start({"--db", a, "--threads", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    std::string w1aw = http_get(server.port, "/v1/call/W1AW").body;

    // Written over the live index: kavd answers from its own copy of the
    // table, and a reload (by the signal, or by kavd seeing the change)
    // refuses the folder, whose indexes are of two builds.
    copy_in_place(b + "/callbkz.idx", a + "/callbkz.idx");
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for("kavd: the database could not be reloaded (" + a +
                                "/callbkc.idx: the database files are not of one build"))
        << server.err;
    ASSERT_TRUE(server.wait_for("; still serving " + a + "\n")) << server.err;
    EXPECT_EQ(server.err.find("reloaded the database in"), std::string::npos) << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/W1AW").body, w1aw);
    for (const char* target : {"/v1/zip/92101", "/v1/zip/06111", "/v1/zip/00000"}) {
        SCOPED_TRACE(target);
        http_answer answer = http_get(server.port, target);
        EXPECT_TRUE(answer.status == 200 || answer.status == 404) << answer.body;
    }
    EXPECT_EQ(http_get(server.port, "/v1/zip/92101").status, 200);

    // Mended by a build: loaded without a signal.
    std::size_t before = server.err.size();
    build_database(folder, "a", sample_records(), {"--bytes-per-key", "512"});
    ASSERT_TRUE(told_after(server, before, "kavd: reloaded the database in " + a + "\n"))
        << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/W1AW").body, w1aw);
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;
}

TEST(KavdFaults, ADatabaseSwappedByABuildIsLoadedWithoutASignal)
{
    temp_folder folder;
    // kavbuild -o names a link that it re-points at each new build.
    std::string cur = folder.path() + "/cur";
    auto build = [&](const std::string& records) {
        run_options options;
        options.args = {"-o", cur, folder.write("records.txt", records)};
        run_result built = run_kavbuild(options);
        ASSERT_EQ(built.status, 0) << built.err;
    };
    build(sample_records());
    ASSERT_TRUE(std::filesystem::is_symlink(cur));
    kavd_process server;
    server.start({"--db", cur, "--threads", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/KZ0AAQ").status, 404);
    std::string w1aw = http_get(server.port, "/v1/call/W1AW").body;

    std::size_t before = server.err.size();
    build(other_records(200));
    ASSERT_TRUE(told_after(server, before, "kavd: reloaded the database in " + cur + "\n"))
        << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/KZ0AAQ").status, 200);

    // A folder that cannot be loaded, swapped in: the one in service stays.
    std::string broken = folder.path() + "/broken";
    std::filesystem::copy(std::filesystem::read_symlink(cur).is_absolute()
                              ? std::filesystem::read_symlink(cur)
                              : std::filesystem::path(folder.path()) / std::filesystem::read_symlink(cur),
                          broken);
    { std::ofstream(broken + "/callbkn.idx", std::ios::binary | std::ios::trunc) << "broken\n"; }
    before = server.err.size();
    std::filesystem::create_symlink(broken, cur + ".new");
    std::filesystem::rename(cur + ".new", cur);
    ASSERT_TRUE(told_after(server, before, "kavd: the database could not be reloaded (" + cur +
                                               "/callbkn.idx: Reading Index File Header: "))
        << server.err;
    EXPECT_NE(server.err.find("; still serving " + cur + "\n", before), std::string::npos)
        << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/KZ0AAQ").status, 200);
    EXPECT_EQ(http_get(server.port, "/v1/name?last=ZULU").status, 200);

    // Mended by the next build.
    before = server.err.size();
    build(sample_records());
    ASSERT_TRUE(told_after(server, before, "kavd: reloaded the database in " + cur + "\n"))
        << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/W1AW").body, w1aw);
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

// A folder whose indexes are of two builds (a build killed between its
// renames) is refused at start as kav refuses it, and a reload that meets
// one keeps the database in service.
TEST(KavdFaults, AFolderOfTwoBuildsIsNeverServed)
{
    temp_folder folder;
    build_database(folder, "db", sample_records(), {"--bytes-per-key", "256"});
    build_database(folder, "other", sample_records(), {"--bytes-per-key", "256"});
    const std::string db = folder.path() + "/db";
    const std::string other = folder.path() + "/other";
    kavd_process server;
    server.start({"--db", db, "--threads", "2"});
    ASSERT_NE(server.port, 0) << server.err;
    const std::string body = http_get(server.port, "/v1/call/W1AW").body;

    std::filesystem::copy_file(other + "/callbks.idx", db + "/callbks.idx",
                               std::filesystem::copy_options::overwrite_existing);
    server.signal(SIGHUP);
    ASSERT_TRUE(server.wait_for("still serving " + db + "\n")) << server.err;
    EXPECT_NE(server.err.find("kavd: the database could not be reloaded (" + db +
                              "/callbkc.idx: the database files are not of one build (a build was "
                              "cut short, or is writing them)"),
              std::string::npos)
        << server.err;
    EXPECT_EQ(http_get(server.port, "/v1/call/W1AW").body, body);
    server.signal(SIGTERM);
    EXPECT_EQ(server.status(), 0) << server.err;

    kavd_process refused;
    refused.start({"--db", db, "--threads", "2"});
    EXPECT_EQ(refused.port, 0);
    EXPECT_EQ(refused.status(), 1);
    EXPECT_EQ(refused.err, "\nDatabase located in C:\\" + db +
                               "\nERROR! Database files are not of one build: <C:\\" + db +
                               "\\callbkc.idx> and <C:\\" + db +
                               "\\callbks.idx> were written by different builds - Terminating.\n"
                               " Rebuild the database, or wait for the build that is writing it "
                               "to finish.\n");
}
