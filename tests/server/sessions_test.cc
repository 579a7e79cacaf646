// The session store on a clock and a random source of the test's own: ids,
// their hour, and the bound on how many are kept.
#include "sessions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Tests move time by assigning to this variable. SetUp puts it back to 5000, since it outlives
// each test.
std::time_t now = 5000;
std::time_t fake_clock() { return now; }
unsigned char next_byte = 0;
// Counts up from 00, so ids are distinct and known beforehand. SetUp does not put next_byte back:
// only the first test to draw from it sees ids that begin at 000102.
int counting_random(unsigned char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = next_byte++;
    return 0;
}
int failing_random(unsigned char*, std::size_t) { return -1; }

class Sessions : public testing::Test {
protected:
    void SetUp() override
    {
        now = 5000;
        store.clock = fake_clock;
    }
    session_store store;
};

TEST_F(Sessions, IdsAreRandomHexAndLastAnHour)
{
    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i) {
        std::string id = open_session(store);
        ASSERT_EQ(id.size(), 2u * session_id_bytes);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 100u);
    std::string first = *ids.begin();
    EXPECT_TRUE(session_is_open(first, store));
    EXPECT_FALSE(session_is_open("", store));
    EXPECT_FALSE(session_is_open(first.substr(1), store));
    // The end is exclusive: a session opened at 5000 is open at 5000 + session_lifetime - 1 and
    // closed one second later.
    now += session_lifetime - 1;
    EXPECT_TRUE(session_is_open(first, store));
    now += 1;
    EXPECT_FALSE(session_is_open(first, store));
    // Ended as the next session opens.
    open_session(store);
    // The hundred sessions opened at 5000 have all run out, so only the newest is left.
    EXPECT_EQ(store.opened.size(), 1u);
}

TEST_F(Sessions, TheOldestGivesWayWhenTheStoreIsFull)
{
    // The clock stands still here, so the order of opening, not the time, makes a the one to go.
    store.most = 3;
    store.fill_random = counting_random;
    std::string a = open_session(store);
    std::string b = open_session(store);
    std::string c = open_session(store);
    std::string d = open_session(store);
    EXPECT_FALSE(session_is_open(a, store));
    EXPECT_TRUE(session_is_open(b, store));
    EXPECT_TRUE(session_is_open(c, store));
    EXPECT_TRUE(session_is_open(d, store));
    EXPECT_EQ(store.opened.size(), 3u);
    EXPECT_EQ(a.substr(0, 6), "000102");
}

TEST_F(Sessions, NoSessionWithoutRandomBytes)
{
    // The failure must leave nothing behind: an empty id and no entry in the store.
    store.fill_random = failing_random;
    EXPECT_EQ(open_session(store), "");
    EXPECT_TRUE(store.opened.empty());
}

}  // namespace
