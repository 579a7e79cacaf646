// kavd as the tests run it, and the tests' HTTP client.
#include "server/kavd_process.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

void kavd_process::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         bool listen_given)
{
    int err_pipe[2];
    if (::pipe(err_pipe) != 0)
        return;
    std::vector<std::string> arg_text{KAVD_BINARY};
    arg_text.insert(arg_text.end(), args.begin(), args.end());
    if (!listen_given) {
        arg_text.push_back("--listen");
        arg_text.push_back("127.0.0.1:0");
    }
    // The tests' own small country file, so that answers do not change with
    // the one installed.
    bool country_file_given = false;
    for (const std::string& arg : args)
        country_file_given = country_file_given || arg == "--country-file";
    if (!country_file_given) {
        arg_text.push_back("--country-file");
        arg_text.push_back(test_country_file);
    }
    std::vector<std::string> env_text = env;
    const char* path = std::getenv("PATH");
    env_text.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    env_text.push_back("TZ=UTC");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env_text.push_back(std::string(name) + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : arg_text)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env_text)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Worked out before the fork: the child only makes system calls.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (processors > 0 && ::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed) && kept++ >= processors)
                CPU_CLR(cpu, &allowed);
    }
    pid = ::fork();
    if (pid == 0) {
        if (processors > 0)
            ::sched_setaffinity(0, sizeof allowed, &allowed);
        if (descriptor_limit > 0) {
            rlimit limit{static_cast<rlim_t>(descriptor_limit), static_cast<rlim_t>(descriptor_limit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::dup2(err_pipe[1], 2);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    error_pipe = err_pipe[0];
    if (!wait_for("listening on 127.0.0.1:"))
        return;
    std::size_t at = err.find("listening on 127.0.0.1:") + std::strlen("listening on 127.0.0.1:");
    port = std::atoi(err.c_str() + at);
}

bool kavd_process::wait_for(const std::string& text, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (err.find(text) == std::string::npos || err.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || error_pipe < 0)
            return false;
        pollfd p{error_pipe, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        char buffer[4096];
        ssize_t got = ::read(error_pipe, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(error_pipe);
            error_pipe = -1;
            return err.find(text) != std::string::npos;
        }
        err.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

void kavd_process::signal(int number) const
{
    if (pid > 0)
        ::kill(pid, number);
}

int kavd_process::status(int timeout_ms)
{
    if (pid <= 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int wait_status = 0;
    for (;;) {
        // Keeps reading standard error, so kavd never waits on a full pipe.
        wait_for("\x01never", 20);
        pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wait_status, 0);
            break;
        }
    }
    while (error_pipe >= 0 && wait_for("\x01never", 100)) {
    }
    pid = -1;
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    return 128 + WTERMSIG(wait_status);
}

kavd_process::~kavd_process()
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (error_pipe >= 0)
        ::close(error_pipe);
}

struct http_connection::state {
    net::io_context context;
    beast::tcp_stream stream{context};
    beast::flat_buffer buffer;
    bool connected = false;
};

http_connection::http_connection(int port) : held(std::make_unique<state>())
{
    beast::error_code ec;
    held->stream.expires_after(std::chrono::seconds(10));
    held->stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    held->connected = !ec;
}

http_connection::~http_connection() = default;

bool http_connection::open() const { return held->connected; }

http_answer http_connection::request(const std::string& target, const std::string& method)
{
    return request(target, method, {}, "");
}

http_answer http_connection::request(const std::string& target, const std::string& method,
                                     const std::vector<std::pair<std::string, std::string>>& fields,
                                     const std::string& body)
{
    http_answer answer;
    if (!held->connected)
        return answer;
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : fields)
        request.set(name, value);
    request.keep_alive(true);
    if (!body.empty() || method == "POST") {
        request.body() = body;
        request.prepare_payload();
    }
    beast::error_code ec;
    held->stream.expires_after(std::chrono::seconds(10));
    http::write(held->stream, request, ec);
    if (ec) {
        held->connected = false;
        return answer;
    }
    http::response_parser<http::string_body> parser;
    parser.skip(method == "HEAD");
    http::read(held->stream, held->buffer, parser, ec);
    if (ec) {
        held->connected = false;
        return answer;
    }
    auto& response = parser.get();
    answer.status = static_cast<int>(response.result_int());
    for (auto& field : response) {
        std::string name(field.name_string());
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    answer.body = response.body();
    if (!response.keep_alive())
        held->connected = false;
    return answer;
}

http_answer http_get(int port, const std::string& target, const std::string& method)
{
    http_connection connection(port);
    return connection.request(target, method);
}

raw_answer raw_exchange(int port, const std::string& bytes, int timeout_ms, int pause_ms,
                        const std::string& more)
{
    raw_answer answer;
    net::io_context context;
    tcp::socket socket(context);
    beast::error_code ec;
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec)
        return answer;
    net::write(socket, net::buffer(bytes), ec);
    if (pause_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        if (!more.empty())
            net::write(socket, net::buffer(more), ec);
    }
    int fd = socket.native_handle();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[8192];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            answer.closed = true;
            break;
        }
        answer.text.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer.text.rfind("HTTP/1.1 ", 0) == 0)
        answer.status = std::atoi(answer.text.c_str() + 9);
    std::size_t body = answer.text.find("\r\n\r\n");
    if (body != std::string::npos)
        answer.body = answer.text.substr(body + 4);
    return answer;
}
