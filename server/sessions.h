// Sessions: the ids that the European callbook's login hands out and its
// lookups must show. An id is random and unguessable, lives an hour, and is
// kept in memory only: a restart of kavd ends every session, and clients
// log in again when told that theirs has expired.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

constexpr std::time_t session_lifetime = 3600;
constexpr int session_id_bytes = 20;            // written as 40 hex digits
// Logins cost nothing, so the store is bounded: past this many open
// sessions the oldest is ended for each new one.
constexpr std::size_t largest_sessions = 100000;

struct session_store {
    // Shared by every worker: a session opened on one connection is shown
    // on another.
    std::mutex lock;
    std::unordered_map<std::string, std::time_t> opened;
    std::deque<std::pair<std::time_t, std::string>> by_age;   // oldest first
    std::size_t most = largest_sessions;
    // The clock and the random source; a test puts its own in.
    std::time_t (*clock)() = nullptr;                            // null: the system clock
    int (*fill_random)(unsigned char* bytes, std::size_t count) = nullptr;   // null: getrandom
};
extern session_store sessions;

// Opens a session: its id, or an empty text when the system's random
// source fails.
std::string open_session(session_store& store = sessions);

// Whether id is a session opened in the last hour.
bool session_is_open(const std::string& id, session_store& store = sessions);

// Ends every session (a test's fresh start).
void end_sessions(session_store& store = sessions);
