// The pure pieces of the fetch: the addresses taken, and the cache's meta
// file written and read back.
#include <gtest/gtest.h>

#include <string>

#include "fetch.h"

TEST(FetchAddress, HttpsAnywhereAndPlainHttpOnlyFromLoopback)
{
    struct {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://data.fcc.gov/download/pub/uls/complete/l_amat.zip", true},
        {"HTTPS://apc-cap.ic.gc.ca/datafiles/amateur_delim.zip", true},
        {"http://127.0.0.1:8080/l_amat.zip", true},
        {"http://127.1.2.3/l_amat.zip", true},
        {"http://[::1]:99/x.zip", true},
        {"http://localhost/x.zip", true},
        {"http://data.fcc.gov/download/pub/uls/complete/l_amat.zip", false},
        {"http://128.0.0.1/x.zip", false},
        {"http://127.0.0.1.example.com/x.zip", false},
        {"http://10.0.0.1/x.zip", false},
        {"ftp://127.0.0.1/x.zip", false},
        {"file:///etc/passwd", false},
        {"not an address", false},
    };
    for (auto& c : cases) {
        std::string reason;
        EXPECT_EQ(check_address(c.url, reason) == 0, c.taken) << c.url << ": " << reason;
        EXPECT_EQ(reason.empty(), c.taken) << c.url;
    }
}

TEST(CacheMeta, WrittenAndReadBack)
{
    cache_meta meta;
    meta.url = "https://data.fcc.gov/download/pub/uls/daily/l_am_mon.zip";
    meta.etag = "\"5f3-1a2b\"";
    meta.last_modified = "Tue, 05 Jan 2027 07:01:02 GMT";
    meta.published = 1799132462;
    meta.size = 123456789012;
    cache_meta back;
    ASSERT_EQ(parse_meta(meta_text(meta), back), 0);
    EXPECT_EQ(back.url, meta.url);
    EXPECT_EQ(back.etag, meta.etag);
    EXPECT_EQ(back.last_modified, meta.last_modified);
    EXPECT_EQ(back.published, meta.published);
    EXPECT_EQ(back.size, meta.size);
    cache_meta none;
    EXPECT_EQ(parse_meta(meta_text(none), back), 0);
    EXPECT_EQ(back.etag, "");
    EXPECT_EQ(parse_meta("url x\netag y\n", back), -1);
    EXPECT_EQ(parse_meta("garbage\n", back), -1);
}
