// HTTP server: Boost.Beast over Asio. The main thread accepts connections
// and handles the signals; each connection is handed to one worker, whose
// thread runs its own io_context, so a connection's requests, its search
// cursor and its session list are only ever touched by that thread.
// Limits: a request line of at most 4 KiB (414), a header of at most 8 KiB
// (431), GET and HEAD without a body and POST with a form of at most 8 KiB
// (400, 413), no other method (405), and a time limit on every read and
// write, so a slow or idle client holds nothing but its socket.
// The time limits are kept by one sweep a worker makes four times a second
// over its connections, not by a timer for every request: a timer set and
// cancelled for each request costs system calls that a lookup does not.
// A stop gives the requests under way the same time limit, then closes
// whatever is left; a reload loads the new generation on a thread of its
// own, so that accepting and answering go on meanwhile.
// Fairness: a request may read a bounded number of data lines on its
// connection's worker. One that needs more is finished by a long-search
// thread, in turn with the other long ones, so that it holds up no other
// connection. Memory: answers longer than a small one are counted against
// a room shared by all connections until their clients have taken them;
// a long answer waits on a long-search thread for room, and is refused 503
// when none comes within the time limit.
#include "http_server.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <list>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "answers.h"
#include "http_text.h"
#include "long_searches.h"
#include "platform/platform.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
// A connection's socket, bound to its worker's context by type: with the
// general socket every operation goes through a type-erased executor.
using socket_type = tcp::socket::rebind_executor<net::io_context::executor_type>::other;

namespace {

constexpr std::size_t largest_request_line = 4096;
constexpr std::size_t largest_header = 8192;
constexpr std::size_t largest_form = 8192;
// Room for a header of the largest size and one more read.
constexpr std::size_t largest_buffer = 2 * largest_header;

constexpr auto sweep_interval = std::chrono::milliseconds(250);
// How often kavd looks whether the files it serves changed, by their stamps:
// a database swapped by a build is loaded a look or two later, once its
// names have led to the same files twice in a row.
constexpr auto watch_interval = std::chrono::seconds(1);

// The data lines a request may read on its connection's worker: a page of
// a hundred records or a callsign's block many times over, a fraction of a
// millisecond of reading and writing. A request that needs more (a page of
// a thousand records costs milliseconds of JSON alone) is a long search.
constexpr long worker_line_budget = 256;
// Answers up to this size are sent at once; longer ones take room from the
// answer room until they have been written, so that connections that never
// read hold at most 1,000 small answers and the room in all.
constexpr std::size_t small_answer = 16 * 1024;
constexpr std::size_t answer_room = 32 * 1024 * 1024;

struct session;

struct worker {
    int index = 0;
    net::io_context context{1};
    net::steady_timer sweep{context};
    // Set when kavd stops: at stop_at every connection left is closed.
    bool stopping = false;
    std::chrono::steady_clock::time_point stop_at;
    std::list<session*> sessions;   // this worker's open connections
    // The generation this worker answers from: taken anew when a reload
    // tells it to, so that a request costs no lock and no shared count.
    std::shared_ptr<served_database> database;
    char line[line_size] = {};
    today_cache day;
    std::time_t day_minute = -1;
    char date[http_date_length + 1] = {};   // the Date of this second's answers
    std::time_t date_second = -1;
    char written[http_date_length + 1] = {};   // the Last-Modified of the last answer
    std::time_t written_second = -1;
    std::string log_line;
};

const char* date_now(worker& w)
{
    std::time_t now = platform.read_clock();
    if (now != w.date_second) {
        http_date(now < 0 ? 0 : now, w.date);
        w.date_second = now;
    }
    return w.date;
}

// Last-Modified for the database's write time, formatted again only when
// the generation brings another.
const char* last_modified(worker& w, std::time_t written)
{
    if (written != w.written_second) {
        http_date(written, w.written);
        w.written_second = written;
    }
    return w.written;
}

struct server_state {
    const server_options* options = nullptr;
    std::vector<std::unique_ptr<worker>> workers;
    std::atomic<bool> stopping{false};
    std::atomic<bool> output_lost{false};
    // The main thread's: its context, and the reload under way on a thread
    // of its own (another SIGHUP meanwhile asks for one more after it).
    net::io_context* main = nullptr;
    std::thread reloader;
    bool reloading = false;
    bool reload_again = false;
    // The watch over the served folder: what its names led to at the last
    // look, at the reload under way, and at the last reload that failed
    // (which is not tried again by itself until they change once more).
    net::steady_timer* watch = nullptr;
    folder_stamps seen;
    bool seen_once = false;
    folder_stamps attempted;
    folder_stamps failed;
    bool failed_once = false;
    long_search_pool long_work;
    int long_threads = 1;
    // Each worker and each long-search thread has its own streams on a
    // generation: the long-search threads come after the workers.
    int stream_sets() const { return static_cast<int>(workers.size()) + long_threads; }
};

// A refusal while kavd is too busy to answer a long request in time, in the
// error form of the route asked for.
answer busy_answer(std::string_view target, const char* why)
{
    answer refused = refusal_of_target(target, 503, std::string(why) + "; try again shortly");
    refused.headers.emplace_back("Retry-After", "1");
    return refused;
}

// Writes one line of kavd's own on standard error; a line that cannot be
// written is remembered for the exit status.
void say(server_state& server, const std::string& text)
{
    if (std::fputs(("kavd: " + text + "\n").c_str(), stderr) < 0 || std::fflush(stderr) != 0)
        server.output_lost = true;
}

struct session : std::enable_shared_from_this<session> {
    server_state& server;
    worker& owner;
    socket_type socket;
    beast::flat_buffer buffer{largest_buffer};
    std::optional<http::request_parser<http::string_body>> parser;
    // The answer being written: its head, in a buffer kept from answer to
    // answer, and its body, whose buffer the next request's listing is
    // written into when it was a small answer's.
    std::string head;
    std::string body;
    std::list<session*>::iterator registered;
    // The time limit of the read or write under way: on expiry it is
    // cancelled and the socket stays open, so that a request begun can
    // still be told why.
    std::chrono::steady_clock::time_point deadline;
    bool timed_out = false;
    bool reading = false;
    bool writing = false;
    std::string peer;
    std::size_t room_held = 0;          // of the answer room, until the answer is written
    std::atomic<bool> closed{false};    // read by a long-search thread

    session(server_state& s, worker& w, socket_type client)
        : server(s), owner(w), socket(std::move(client))
    {
        registered = owner.sessions.insert(owner.sessions.end(), this);
        beast::error_code ec;
        // A write tried at once must not wait for a client that does not
        // read: it takes what the socket takes and leaves the rest to an
        // asynchronous write. (Asynchronous operations are the same either
        // way.)
        socket.non_blocking(true, ec);
        auto end = socket.remote_endpoint(ec);
        if (!ec)
            peer = end.address().to_string() + ":" + std::to_string(end.port());
    }
    ~session()
    {
        give_room(server.long_work, room_held);
        owner.sessions.erase(registered);
    }

    void read_request()
    {
        if (server.stopping)
            return close();
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(largest_header));
        parser->body_limit(largest_form);
        start_clock();
        reading = true;
        http::async_read_header(socket, buffer, *parser,
                                beast::bind_front_handler(&session::on_header, shared_from_this()));
    }

    // The header of a request that was too long: the request line when the
    // parser has not got past it (it keeps the target once it has), else
    // the header fields.
    int too_long_status() const { return parser->get().target().empty() ? 414 : 431; }

    void on_header(beast::error_code ec, std::size_t)
    {
        reading = false;
        if (timed_out)
            ec = beast::error::timeout;
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            int status = too_long_status();
            return answer_and_close(error_answer(
                status, status == 414 ? "the request line is too long" : "the header is too long"));
        }
        if (ec == beast::error::timeout) {
            // An idle connection just ends; a request begun and not
            // finished in time is told why.
            if (buffer.size() == 0 && !parser->got_some())
                return close();
            return answer_and_close(error_answer(408, "the request did not arrive in time"));
        }
        if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
            ec == net::error::connection_reset || ec == net::error::eof)
            return close();
        if (ec == http::error::body_limit)
            return answer_and_close(body_refusal());
        if (ec)
            return answer_and_close(error_answer(400, "the request is not well-formed HTTP"));

        auto& request = parser->get();
        bool post = request.method() == http::verb::post;
        if (request.method() != http::verb::get && request.method() != http::verb::head && !post) {
            answer refused = error_answer(405, "only GET, HEAD and POST are served");
            refused.headers.emplace_back("Allow", "GET, HEAD, POST");
            std::string_view asked(request.target().data(), request.target().size());
            return answer_and_close(refused, std::string(request.method_string()) + " " +
                                                 logged_target(asked));
        }
        if (!post && !parser->is_done())
            return answer_and_close(body_refusal());
        // RFC 9112: an HTTP/1.1 request names its host, and no request
        // names two.
        std::size_t hosts = request.count(http::field::host);
        if (hosts > 1 || (hosts == 0 && request.version() >= 11))
            return answer_and_close(
                error_answer(400, "the request must name its host in one Host header"));
        std::string_view target(request.target().data(), request.target().size());
        if (target.size() > largest_request_line)
            return answer_and_close(error_answer(414, "the request line is too long"));
        if (post && !parser->is_done()) {
            reading = true;
            return http::async_read(socket, buffer, *parser,
                                    beast::bind_front_handler(&session::on_body, shared_from_this()));
        }
        answer_request();
    }

    // A body refused: too long for a form, or any body where none belongs.
    answer body_refusal() const
    {
        if (parser->get().method() == http::verb::post)
            return error_answer(413, "the form is longer than 8192 bytes");
        return error_answer(400, "a request has no body here");
    }

    void on_body(beast::error_code ec, std::size_t)
    {
        reading = false;
        if (timed_out)
            return answer_and_close(error_answer(408, "the request did not arrive in time"));
        if (ec == http::error::body_limit)
            return answer_and_close(body_refusal());
        if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
            ec == net::error::connection_reset || ec == net::error::eof)
            return close();
        if (ec)
            return answer_and_close(error_answer(400, "the request is not well-formed HTTP"));
        answer_request();
    }

    void answer_request()
    {
        std::time_t now = platform.read_clock();
        if (now / 60 != owner.day_minute) {
            owner.day = day_of(now);
            owner.day_minute = now / 60;
        }
        request_place place = serving_place(*owner.database, owner.index, owner.line, owner.day);
        place.cursor.lines_left = worker_line_budget;
        place.body_room = std::move(body);
        answer reply = answer_from(place);
        if (place.cursor.fault.kind == budget_fault)
            return hand_to_long_search();
        // The room counts what the answer holds, its string's whole buffer.
        std::size_t room = 0;
        if (reply.body.size() > small_answer &&
            take_room_now(server.long_work, reply.body.capacity()))
            room = reply.body.capacity();
        // No room now: a long-search thread waits for it instead of this
        // worker.
        if (reply.body.size() > small_answer && room == 0)
            return hand_to_long_search();
        deliver(std::move(reply), room);
    }

    std::string_view target() const
    {
        const auto& request = parser->get();
        return std::string_view(request.target().data(), request.target().size());
    }

    // The answer to the request that the parser holds, searched with place.
    // Only reads the request, so a long-search thread may call it while the
    // connection waits for it.
    answer answer_from(request_place& place)
    {
        const auto& request = parser->get();
        std::string_view target(request.target().data(), request.target().size());
        request_form form;
        bool post = request.method() == http::verb::post;
        if (post) {
            form.body = request.body();
            auto type = request.find(http::field::content_type);
            if (type != request.end())
                form.content_type = std::string_view(type->value().data(), type->value().size());
        }
        request_fields fields;
        fields.context = &request;
        fields.find = [](const void* context, std::string_view name) {
            const auto& asked = *static_cast<const http::request<http::string_body>*>(context);
            auto found = asked.find(beast::string_view(name.data(), name.size()));
            if (found == asked.end())
                return std::string_view();
            return std::string_view(found->value().data(), found->value().size());
        };
        return answer_target(target, place, fields, post ? &form : nullptr);
    }

    void hand_to_long_search()
    {
        queue_long_search(server.long_work,
                          {shared_from_this(),
                           std::chrono::steady_clock::now() +
                               std::chrono::seconds(server.options->timeout_seconds)});
    }

    // Sends the answer, logged, holding room bytes of the answer room
    // until it is written.
    void deliver(answer reply, std::size_t room)
    {
        room_held = room;
        if (closed)
            return;
        const auto& request = parser->get();
        if (server.options->log) {
            // A password given in the target is not written; a form's
            // body never is.
            std::string_view target(request.target().data(), request.target().size());
            std::string said = std::string(http::to_string(request.method())) + " " +
                               logged_target(target);
            log(said, reply);
        }
        bool keep = request.keep_alive() && !server.stopping;
        bool head_only = request.method() == http::verb::head;
        send(std::move(reply), head_only, keep);
    }

    // One line of the log: the client, what it asked for between quotes
    // (escaped, for it is the client's text), the status and the body's size.
    void log(const std::string& request_line, const answer& reply)
    {
        std::string& line = owner.log_line;
        line = peer;
        line += " \"";
        append_for_log(line, request_line);
        line += "\" ";
        line += std::to_string(reply.status);
        line += ' ';
        line += std::to_string(reply.body.size());
        line += '\n';
        if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size())
            server.output_lost = true;
    }

    // Answers a request that is not served and ends the connection, whose
    // input can no longer be trusted to start a request.
    void answer_and_close(const answer& reply, const std::string& said = "-")
    {
        if (server.options->log)
            log(said, reply);
        send(answer(reply), false, false);
    }

    // The answer written as it goes on the wire: its head into the buffer
    // the connection keeps from answer to answer, then its body, in one
    // write of both.
    void send(answer reply, bool head_only, bool keep)
    {
        answer_head said;
        said.status = reply.status;
        said.content_type = reply.content_type;
        said.fields = reply.headers;
        said.length = reply.body.size();
        said.keep = keep;
        said.date = date_now(owner);
        if (reply.last_modified > 0)
            said.last_modified = last_modified(owner, reply.last_modified);
        said.open_origin = reply.open_origin;
        head.clear();
        append_answer_head(head, said);
        body = std::move(reply.body);
        if (head_only || said.status == 304)
            body.clear();
        std::array<net::const_buffer, 2> pieces{net::buffer(head), net::buffer(body)};
        // Most answers fit in the socket's buffer at once, and are written
        // here, with no operation queued and no turn of the worker's loop;
        // what the socket does not take at once is written as the client
        // reads, under the time limit.
        beast::error_code ec;
        std::size_t sent = socket.write_some(pieces, ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            ec = {};
            sent = 0;
        }
        if (ec || sent == head.size() + body.size())
            return on_written(keep, ec, sent);
        beast::buffers_suffix<std::array<net::const_buffer, 2>> rest(pieces);
        rest.consume(sent);
        start_clock();
        writing = true;
        net::async_write(socket, rest,
                         beast::bind_front_handler(&session::on_written, shared_from_this(), keep));
    }

    void on_written(bool keep, beast::error_code ec, std::size_t)
    {
        writing = false;
        // The answer is with the client (or never will be): its room goes
        // back. A small answer's buffer is kept for the next answer's body;
        // a long one's is let go (swapped out, for an empty string assigned
        // over it would keep the buffer), so that between requests no
        // connection holds more than a small answer's memory.
        if (body.capacity() > small_answer)
            std::string().swap(body);
        else
            body.clear();
        give_room(server.long_work, room_held);
        room_held = 0;
        if (ec || !keep || timed_out)
            return close();
        read_request();
    }

    void close()
    {
        closed = true;
        beast::error_code ec;
        socket.shutdown(tcp::socket::shutdown_send, ec);
        socket.close(ec);
    }

    void start_clock()
    {
        timed_out = false;
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::seconds(server.options->timeout_seconds);
    }

    // Called by the sweep: a read or write past its time is cancelled.
    void check_clock(std::chrono::steady_clock::time_point now)
    {
        if ((reading || writing) && !timed_out && now >= deadline) {
            timed_out = true;
            beast::error_code ignored;
            socket.cancel(ignored);
        }
    }
};

// A long-search thread: takes the requests that read too far for a worker
// in the order they came, answers each from the generation in service with
// no line budget, finds room for a long answer, and hands the answer back
// to the connection's worker to send. The connection's last hold is always
// given back on its worker, which keeps the connection list.
void run_long_searches(void* context, int index)
{
    server_state& server = *static_cast<server_state*>(context);
    char line[line_size] = {};
    today_cache day;
    std::time_t day_minute = -1;
    long_job job;
    while (next_long_search(server.long_work, job)) {
        std::shared_ptr<session> held = std::static_pointer_cast<session>(std::move(job.asker));
        session& asker = *held;
        answer reply;
        std::size_t room = 0;
        if (asker.closed) {
            // Nothing to answer: the connection is gone.
        } else if (std::chrono::steady_clock::now() >= job.deadline) {
            reply = busy_answer(asker.target(), "kavd is busy with long searches");
        } else {
            std::time_t now = platform.read_clock();
            if (now / 60 != day_minute) {
                day = day_of(now);
                day_minute = now / 60;
            }
            std::shared_ptr<served_database> database = current_database();
            request_place place = serving_place(
                *database, static_cast<int>(server.workers.size()) + index, line, day);
            reply = asker.answer_from(place);
            if (reply.body.size() > small_answer) {
                std::size_t size = reply.body.capacity();
                if (wait_for_room(server.long_work, size, job.deadline))
                    room = size;
                else
                    reply = busy_answer(asker.target(), "kavd holds as many long answers as it may");
            }
        }
        worker& owner = asker.owner;
        net::post(owner.context, [asker = std::move(held), reply = std::move(reply),
                                  room]() mutable { asker->deliver(std::move(reply), room); });
    }
}

// Four times a second: the time limits of this worker's connections, and
// after a stop its end: once its last connection is gone the sweep is not
// set again, and the worker's thread ends.
void sweep(worker& w)
{
    w.sweep.expires_after(sweep_interval);
    w.sweep.async_wait([&w](beast::error_code ec) {
        if (ec)
            return;
        auto now = std::chrono::steady_clock::now();
        for (session* s : w.sessions) {
            if (w.stopping && now >= w.stop_at)
                s->close();
            else
                s->check_clock(now);
        }
        if (w.stopping && w.sessions.empty())
            return;
        sweep(w);
    });
}

struct listener {
    server_state& server;
    tcp::acceptor acceptor;
    net::steady_timer pause;
    std::size_t next = 0;
    // The descriptor limit reached is told once, and again only a minute
    // after, however often the listener meets it meanwhile.
    bool out_of_descriptors = false;
    std::optional<std::chrono::steady_clock::time_point> limit_told;

    listener(server_state& s, net::io_context& context)
        : server(s), acceptor(context), pause(context)
    {
    }

    void accept()
    {
        worker& w = *server.workers[next++ % server.workers.size()];
        acceptor.async_accept(w.context, [this, &w](beast::error_code ec, socket_type socket) {
            if (ec == net::error::operation_aborted || !acceptor.is_open())
                return;
            if (ec) {
                // Out of descriptors, say: wait a little rather than spin.
                // The connection waits in the backlog and is taken when
                // some other has closed.
                auto now = std::chrono::steady_clock::now();
                if ((ec == net::error::no_descriptors ||
                     ec == std::errc::too_many_files_open_in_system) &&
                    !out_of_descriptors &&
                    (!limit_told || now - *limit_told >= std::chrono::minutes(1))) {
                    out_of_descriptors = true;
                    limit_told = now;
                    say(server, "cannot take a connection: " + ec.message() +
                                    "; new connections wait until others close");
                }
                pause.expires_after(std::chrono::milliseconds(100));
                pause.async_wait([this](beast::error_code wait) {
                    if (!wait)
                        accept();
                });
                return;
            }
            if (out_of_descriptors) {
                out_of_descriptors = false;
                say(server, "taking connections again");
            }
            net::post(w.context, [this, &w, s = std::move(socket)]() mutable {
                std::make_shared<session>(server, w, std::move(s))->read_request();
            });
            accept();
        });
    }
};

// ADDRESS:PORT, with an IPv6 address in brackets.
std::string endpoint_text(const tcp::endpoint& end)
{
    std::string address = end.address().to_string();
    if (end.address().is_v6())
        address = "[" + address + "]";
    return address + ":" + std::to_string(end.port());
}

int open_listener(listener& l, const server_options& options, server_state& server)
{
    beast::error_code ec;
    net::ip::address address = net::ip::make_address(options.address, ec);
    std::string wanted = options.address + ":" + std::to_string(options.port);
    if (ec) {
        say(server, "'" + options.address + "' is not an IP address");
        return 1;
    }
    tcp::endpoint end(address, options.port);
    l.acceptor.open(end.protocol(), ec);
    if (!ec)
        l.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        l.acceptor.bind(end, ec);
    if (!ec)
        l.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        say(server, "cannot listen on " + wanted + ": " + ec.message());
        return 1;
    }
    return 0;
}

// Stops taking connections and ends every connection that waits for a
// request, or for the rest of one (a request half sent cannot be answered
// without its client); the requests under way (being answered, or their
// answers being written) get the time limit to finish, then every
// connection still open is closed.
void stop(server_state& server, listener& l, net::signal_set& signals)
{
    server.stopping = true;
    beast::error_code ec;
    l.acceptor.close(ec);
    l.pause.cancel();
    signals.cancel(ec);
    if (server.watch)
        server.watch->cancel();
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::seconds(server.options->timeout_seconds);
    for (auto& w : server.workers) {
        net::post(w->context, [&w = *w, deadline] {
            w.stopping = true;
            w.stop_at = deadline;
            for (session* s : w.sessions)
                if (s->reading)
                    s->close();
        });
    }
}

void reload(server_state& server);

// Back on the main thread with what the reload thread loaded, or the fault
// that stopped it.
void finish_reload(server_state& server, std::shared_ptr<served_database> loaded,
                   const database_fault& fault)
{
    server.reloading = false;
    if (server.stopping)
        return;
    if (!loaded) {
        // In kavd's own words: the old generation goes on serving, or, when
        // its own files changed under it, answers 503 to its searches.
        std::shared_ptr<served_database> old = current_database();
        server.failed = server.attempted;
        server.failed_once = true;
        say(server, "the database could not be reloaded (" + fault_text(fault) +
                        "); still serving " + old->folder +
                        (old->changed ? " (its searches answer 503, for its files changed; "
                                        "kavd loads them once they are whole)"
                                      : ""));
    } else {
        server.failed_once = false;
        std::string folder = loaded->folder;
        if (!loaded->countries_note.empty())
            say(server, loaded->countries_note);
        serve_database(std::move(loaded));
        // Each worker takes the new generation before its next request; the
        // old one is given back when the last worker has let it go.
        for (auto& w : server.workers)
            net::post(w->context, [&w = *w] { w.database = current_database(); });
        say(server, "reloaded the database in " + folder);
    }
    if (server.reload_again) {
        server.reload_again = false;
        reload(server);
    }
}

// Loads the database again on a thread of its own: counting the records of
// a national database takes a good part of a second, which the acceptor
// must not wait for. The main context is kept running until it is done.
void reload(server_state& server)
{
    if (server.reloading) {
        server.reload_again = true;
        return;
    }
    server.reloading = true;
    server.attempted = stamps_of_names(*current_database());
    if (server.reloader.joinable())
        server.reloader.join();
    auto hold = net::make_work_guard(*server.main);
    server.reloader = std::thread([&server, hold = std::move(hold)]() mutable {
        database_fault fault;
        // The location line is written once, at start: a reload's lines
        // are kavd's own.
        std::shared_ptr<served_database> loaded =
            load_served(server.options->place, server.stream_sets(), false, fault);
        net::post(*server.main, [&server, loaded = std::move(loaded), fault]() mutable {
            finish_reload(server, std::move(loaded), fault);
        });
        hold.reset();
    });
}

// Every second: whether the files of the generation in service changed
// under it (then its searches answer 503 at once), and whether the folder's
// names lead to other files than it was loaded from, as after a build
// swapped the folder or wrote a file anew. Then, once the names have led to
// the same files on two looks in a row (a copy under way has finished),
// the folder is loaded again, as SIGHUP does; a load that failed is tried
// again only when the files change once more.
void watch_folder(server_state& server)
{
    server.watch->expires_after(watch_interval);
    server.watch->async_wait([&server](beast::error_code ec) {
        if (ec || server.stopping)
            return;
        std::shared_ptr<served_database> database = current_database();
        if (!database->changed && streams_changed(*database)) {
            database->changed = true;
            say(server, "the files of " + database->folder +
                            " changed under kavd; its searches answer 503 until they are "
                            "loaded again");
        }
        folder_stamps now = stamps_of_names(*database);
        bool settled = server.seen_once && now == server.seen;
        server.seen = now;
        server.seen_once = true;
        bool stale = database->changed || !(now == database->names);
        bool tried = server.failed_once && now == server.failed;
        if (stale && settled && !tried && !server.reloading)
            reload(server);
        watch_folder(server);
    });
}

void wait_for_signal(server_state& server, listener& l, net::signal_set& signals)
{
    signals.async_wait([&server, &l, &signals](beast::error_code ec, int number) {
        if (ec)
            return;
        if (number == SIGHUP) {
            reload(server);
            return wait_for_signal(server, l, signals);
        }
        stop(server, l, signals);
    });
}

}  // namespace

int run_server(const server_options& options)
{
    // A standard error closed under kavd must fail a write, not end kavd.
    std::signal(SIGPIPE, SIG_IGN);

    server_state server;
    server.options = &options;
    // One long-search thread for every four workers: long searches share
    // the processors with the workers, not crowd them out.
    server.long_threads = options.threads / 4 > 1 ? options.threads / 4 : 1;
    database_fault fault;
    std::shared_ptr<served_database> loaded =
        load_served(options.place, options.threads + server.long_threads, true, fault);
    if (!loaded) {
        // At start kavd ends as kav would, with kav's message and status.
        std::fputs(fault_message(fault).c_str(), stderr);
        std::fflush(stderr);
        return fault_status(fault);
    }
    if (!loaded->countries_note.empty()) {
        // A country file named but missing, or there but not readable,
        // ends kavd before it listens; one not installed is told.
        std::fprintf(stderr, "kavd: %s\n", loaded->countries_note.c_str());
        std::fflush(stderr);
        if (loaded->countries_fatal)
            return 2;
    }
    serve_database(std::move(loaded));

    for (int i = 0; i < options.threads; ++i) {
        server.workers.push_back(std::make_unique<worker>());
        server.workers.back()->index = i;
        server.workers.back()->database = current_database();
    }

    net::io_context main_context{1};
    server.main = &main_context;
    listener l(server, main_context);
    net::signal_set signals(main_context, SIGINT, SIGTERM, SIGHUP);
    if (open_listener(l, options, server) != 0) {
        server.workers.clear();
        serve_database(nullptr);
        return 1;
    }
    beast::error_code ec;
    tcp::endpoint bound = l.acceptor.local_endpoint(ec);
    say(server, "listening on " + endpoint_text(bound));
    if (server.output_lost) {
        server.workers.clear();
        serve_database(nullptr);
        return 1;
    }

    std::vector<std::thread> threads;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    for (auto& w : server.workers) {
        guards.push_back(net::make_work_guard(w->context));
        sweep(*w);
        threads.emplace_back([&context = w->context] { context.run(); });
    }
    server.long_work.room_size = answer_room;
    start_long_searches(server.long_work, server.long_threads, run_long_searches, &server);
    wait_for_signal(server, l, signals);
    net::steady_timer watch(main_context);
    server.watch = &watch;
    watch_folder(server);
    l.accept();
    main_context.run();

    // Stopped: the workers end when their last connection has.
    if (server.reloader.joinable())
        server.reloader.join();
    guards.clear();
    for (std::thread& t : threads)
        t.join();
    // The workers ended with their last connection, so no long search is
    // left to answer.
    stop_long_searches(server.long_work);
    server.workers.clear();
    serve_database(nullptr);
    say(server, "stopped");
    return server.output_lost || served.output_lost ? 1 : 0;
}
