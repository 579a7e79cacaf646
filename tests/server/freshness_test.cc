// HTTP dates written and read in their three forms, and the freshness an
// answer is given: Last-Modified, the open origin on GET, and 304.
#include "freshness.h"

#include <gtest/gtest.h>

#include "http_text.h"

namespace {

constexpr std::time_t rfc_example = 784111777;   // Sun, 06 Nov 1994 08:49:37 GMT

TEST(Freshness, DatesWrittenAndRead)
{
    char written[http_date_length + 1];
    http_date(rfc_example, written);
    EXPECT_STREQ(written, "Sun, 06 Nov 1994 08:49:37 GMT");
    std::time_t back = 0;
    EXPECT_EQ(read_http_date(written, &back), 1);
    EXPECT_EQ(back, rfc_example);
    EXPECT_EQ(iso_time(rfc_example), "1994-11-06T08:49:37Z");
    struct {
        const char* text;
        int read;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 1},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 1},
        {"Sun Nov  6 08:49:37 1994", 1},
        {"", 0},
        {"yesterday", 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", 0},
        {"Sun, 06 Nov 1994", 0},
        {"Sun, 32 Nov 1994 08:49:37 GMT", 0},
    };
    for (auto& c : cases) {
        std::time_t when = 0;
        EXPECT_EQ(read_http_date(c.text, &when), c.read) << c.text;
        if (c.read)
            EXPECT_EQ(when, rfc_example) << c.text;
    }
}

TEST(Freshness, NotModifiedSinceTheDatabaseWasWritten)
{
    struct {
        const char* since;
        bool get;
        int status;
        bool from_database;
        int answered;
    } cases[] = {
        {"", true, 200, true, 200},
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 200, true, 304},    // the same second
        {"Sun, 06 Nov 1994 08:49:38 GMT", true, 200, true, 304},
        {"Sun, 06 Nov 1994 08:49:36 GMT", true, 200, true, 200},    // written since
        {"not a date", true, 200, true, 200},
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 404, true, 404},    // only a 200 becomes 304
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 200, false, 200},   // a session's answer
        {"Sun, 06 Nov 1994 08:49:37 GMT", false, 200, true, 200},   // a POST
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.since);
        answer reply;
        reply.status = c.status;
        reply.body = "{}\n";
        reply.from_database = c.from_database;
        add_freshness(reply, rfc_example, c.since, c.get);
        EXPECT_EQ(reply.status, c.answered);
        EXPECT_EQ(reply.body, c.answered == 304 ? "" : "{}\n");
        EXPECT_EQ(reply.last_modified, rfc_example);
        EXPECT_EQ(reply.open_origin, c.get);
        EXPECT_TRUE(reply.headers.empty());
    }
}

}  // namespace
