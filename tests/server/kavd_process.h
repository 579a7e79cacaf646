// kavd as the tests run it: started in the background on 127.0.0.1 and a
// free port, told apart by the port it reports, stopped by a signal; and a
// small HTTP/1.1 client on Boost.Beast, with a raw form for requests that
// no well-behaved client would send.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The tests' country file: a few entities of the installed one, with their
// prefixes and some exact callsigns (tests/server/country_file/).
constexpr const char* test_country_file = KAV_SOURCE_DIR "/tests/server/country_file/cty.dat";

struct kavd_process {
    pid_t pid = -1;
    int port = 0;
    int error_pipe = -1;
    std::string err;     // standard error read so far
    // Set before start: the child's limit of open files, and the number of
    // processors it may run on (the first ones of the test's own); 0 leaves
    // them as the test's.
    int descriptor_limit = 0;
    int processors = 0;

    // Starts kavd with args (--listen 127.0.0.1:0 is added unless given)
    // and env; waits for the ready line. port stays 0 when kavd ended
    // instead, and status() then tells its exit status.
    void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               bool listen_given = false);
    // Reads standard error until it holds text, or the timeout passes.
    bool wait_for(const std::string& text, int timeout_ms = 10000);
    void signal(int number) const;
    // Waits for the end: the exit status, or 128 + a signal's number.
    int status(int timeout_ms = 20000);
    ~kavd_process();
};

struct http_answer {
    int status = 0;
    std::map<std::string, std::string> headers;   // names in lower case
    std::string body;
};

// One connection, kept alive across requests.
struct http_connection {
    struct state;
    std::unique_ptr<state> held;
    explicit http_connection(int port);
    ~http_connection();
    // GET (or another method) of target; status 0 when the exchange failed.
    http_answer request(const std::string& target, const std::string& method = "GET");
    // The same with further header fields and a body (a POST's form).
    http_answer request(const std::string& target, const std::string& method,
                        const std::vector<std::pair<std::string, std::string>>& fields,
                        const std::string& body);
    bool open() const;
};

http_answer http_get(int port, const std::string& target, const std::string& method = "GET");

// Sends bytes as they are on a fresh connection and reads until kavd
// closes it or timeout_ms passes; the status and body of the answer (status
// 0 when none came), and whether the connection was closed.
struct raw_answer {
    int status = 0;
    std::string body;
    bool closed = false;
    std::string text;   // everything received
};
raw_answer raw_exchange(int port, const std::string& bytes, int timeout_ms = 5000,
                        int pause_ms = 0, const std::string& more = "");
