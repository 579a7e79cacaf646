// The Date header's form and the log's escaping of a client's text.
#include "http_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpDate, IsTheFixedFormOfTheClockReading)
{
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

TEST(LogText, EscapesWhatCouldEndTheQuoteOrTheLine)
{
    struct {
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
        append_for_log(out, c.in);
        EXPECT_EQ(out, std::string("before ") + c.out);
    }
}

}  // namespace
