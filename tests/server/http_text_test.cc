// The Date header's form, an answer's head, and the log's escaping of a
// client's text.
#include "http_text.h"

#include <sstream>
#include <vector>

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

namespace {

// Text made for the wire and for the log is compared byte for byte with a reference. Dates and log
// lines have literal expectations. An answer's head is compared with what Beast writes:
// as_beast_writes and append_answer_head get the same answer_head, and their texts must match,
// order of fields included. No socket or clock is used, as the dates are passed in.
TEST(HttpDate, IsTheFixedFormOfTheClockReading)
{
    // Takes in the epoch, a leap day in a century year, the last second of a year, and a time past
    // the range of a signed 32-bit count.
    struct {
        std::time_t seconds;
        const char* text;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951825600, "Tue, 29 Feb 2000 12:00:00 GMT"},
        {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
        {4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
    };
    for (auto& c : cases) {
        char text[http_date_length + 1];
        http_date(c.seconds, text);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
}

// The head and body as Beast's own response writer puts the same answer on
// the wire, set up field by field the way kavd once built its responses.
std::string as_beast_writes(const answer_head& head, const std::string& body, bool head_only)
{
    namespace http = boost::beast::http;
    http::response<http::string_body> response;
    response.version(11);
    response.result(static_cast<unsigned>(head.status));
    // Beast writes fields in the order they are first set, so the order of these calls is the
    // order asked of append_answer_head.
    response.set(http::field::server, "kavd");
    response.set(http::field::date, head.date);
    if (head.status != 304)
        response.set(http::field::content_type, std::string(head.content_type));
    for (const auto& [name, value] : head.fields)
        response.set(name, value);
    if (head.last_modified)
        response.set(http::field::last_modified, head.last_modified);
    if (head.open_origin)
        response.set(http::field::access_control_allow_origin, "*");
    // At HTTP/1.1 keeping the connection is the default and adds no field; false adds "Connection:
    // close".
    response.keep_alive(head.keep);
    // The length is that of the body even for HEAD, where the body itself is left out below. A 304
    // has neither length nor type.
    if (head.status != 304)
        response.content_length(body.size());
    if (!head_only)
        response.body() = body;
    std::ostringstream out;
    out << response;
    return out.str();
}

TEST(AnswerHead, IsWhatBeastsResponseWriterWrites)
{
    using fields = std::vector<std::pair<std::string, std::string>>;
    const char* written = "Sun, 06 Nov 1994 08:49:37 GMT";
    const std::string json = "{\"records\":[]}\n";
    struct {
        int status;
        const char* type;
        fields extra;
        std::string body;
        bool keep;
        bool head_only;
        // Rows that stop before the last two members take these defaults, and so expect neither
        // Last-Modified nor the open origin.
        const char* last_modified = nullptr;
        bool open_origin = false;
    } cases[] = {
        {200, "application/json", {}, json, true, false, written, true},
        {200, "application/json", {}, json, false, false, written, true},
        {200, "application/json", {}, json, true, true, written, true},   // HEAD
        {200, "application/json", {}, "", true, false},                   // no field, no body
        {304, "application/json", {}, "", true, false, written, true},
        {304, "application/json", {}, "", false, true, written, true},
        {404, "application/json", {}, "{\"error\":\"no such path\"}\n", false, false, written, true},
        {400, "application/json", {}, "{}\n", false, false},
        {405, "application/json", {{"Allow", "GET, HEAD, POST"}}, "{}\n", false, false},
        {405, "application/json", {{"Allow", "GET, HEAD"}}, "{}\n", true, false, written},
        {200, "text/xml; charset=utf-8", {{"Cache-Control", "no-store"}}, "<x/>\n", true, false,
         written, true},
        {503, "application/json", {{"Retry-After", "1"}}, "{}\n", true, false},
        {503, "text/xml; charset=utf-8", {{"Cache-Control", "no-store"}, {"Retry-After", "1"}},
         "<x/>\n", false, false},
        {200, "text/html; charset=utf-8",
         {{"Content-Security-Policy", "default-src 'none'"}, {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"}, {"Cache-Control", "no-cache"}},
         std::string(20000, 'h'), true, false, written, true},
        {408, "application/json", {}, "{}\n", false, false},
        {413, "application/json", {}, "{}\n", false, false},
        {414, "application/json", {}, "{}\n", false, false},
        {431, "application/json", {}, "{}\n", false, false},
        {500, "application/json", {}, "{}\n", false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.keep ? " kept" : " closed") +
                     (c.head_only ? " HEAD" : ""));
        answer_head head;
        head.status = c.status;
        head.content_type = c.type;
        head.fields = c.extra;
        // Set on every row, the 304s and HEAD included; append_answer_head has to decide whether
        // to write it.
        head.length = c.body.size();
        head.keep = c.keep;
        head.last_modified = c.last_modified;
        head.open_origin = c.open_origin;
        head.date = "Fri, 25 Dec 2026 17:09:51 GMT";
        // Text already in the string must stay, which shows that the head is appended.
        std::string out = "before";
        append_answer_head(out, head);
        if (!c.head_only)
            out += c.body;
        EXPECT_EQ(out, "before" + as_beast_writes(head, c.body, c.head_only));
    }
}

TEST(LogText, EscapesWhatCouldEndTheQuoteOrTheLine)
{
    struct {
        // A std::string because the last row holds a NUL, which would end a plain C string; its
        // length of 9 counts that byte.
        std::string in;
        const char* out;
    } cases[] = {
        {"GET /v1/call/W1AW?limit=3", "GET /v1/call/W1AW?limit=3"},
        {"GET /a\"b", "GET /a\\\"b"},
        {"GET /a\\b", "GET /a\\\\b"},
        {"GET /a\nb\r\x1b[2J", "GET /a\\x0ab\\x0d\\x1b[2J"},
        {std::string("GET /\x7f\xc3\xa9\0", 9), "GET /\\x7f\\xc3\\xa9\\x00"},
    };
    for (auto& c : cases) {
        std::string out = "before ";
        // A quote or backslash gains a backslash, and control bytes and those from 0x7f up become
        // \x and two hex digits, so a newline is logged as \x0a and the entry stays on one line.
        append_for_log(out, c.in);
        EXPECT_EQ(out, std::string("before ") + c.out);
    }
}

}  // namespace
