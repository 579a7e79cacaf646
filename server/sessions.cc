// Sessions: ids from the system's random source, each stored with the
// time it was opened; sessions are ended as they pass their hour, oldest
// first, whenever one is opened.
#include "sessions.h"

#include <sys/random.h>

#include <cerrno>

session_store sessions;

namespace {

int system_random(unsigned char* bytes, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        ssize_t read = getrandom(bytes + got, count - got, 0);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return -1;
        got += static_cast<std::size_t>(read);
    }
    return 0;
}

std::time_t now_of(const session_store& store)
{
    return store.clock ? store.clock() : std::time(nullptr);
}

bool expired(std::time_t opened, std::time_t now) { return now - opened >= session_lifetime; }

// Ends the sessions past their hour, and the oldest while the store is
// full; the caller holds the lock.
void prune(session_store& store, std::time_t now)
{
    while (!store.by_age.empty() &&
           (expired(store.by_age.front().first, now) || store.by_age.size() >= store.most)) {
        auto found = store.opened.find(store.by_age.front().second);
        // Only the entry of the id's own opening ends it.
        if (found != store.opened.end() && found->second == store.by_age.front().first)
            store.opened.erase(found);
        store.by_age.pop_front();
    }
}

}  // namespace

std::string open_session(session_store& store)
{
    unsigned char bytes[session_id_bytes];
    int (*fill)(unsigned char*, std::size_t) = store.fill_random ? store.fill_random : system_random;
    if (fill(bytes, sizeof bytes) != 0)
        return "";
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    std::lock_guard<std::mutex> hold(store.lock);
    std::time_t now = now_of(store);
    prune(store, now);
    store.opened[id] = now;
    store.by_age.emplace_back(now, id);
    return id;
}

bool session_is_open(const std::string& id, session_store& store)
{
    std::lock_guard<std::mutex> hold(store.lock);
    auto found = store.opened.find(id);
    return found != store.opened.end() && !expired(found->second, now_of(store));
}

void end_sessions(session_store& store)
{
    std::lock_guard<std::mutex> hold(store.lock);
    store.opened.clear();
    store.by_age.clear();
}
