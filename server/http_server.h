// HTTP server: kavd's listener and connections, on Boost.Beast. One
// acceptor and the signals on the main thread; every connection lives on
// one worker thread, which answers its requests one after the other with
// that worker's own search cursor.
#pragma once

#include <string>

#include "served_database.h"

constexpr unsigned short default_port = 7373;
constexpr int default_timeout_seconds = 10;

struct server_options {
    std::string address = "127.0.0.1";
    unsigned short port = default_port;
    int threads = 1;
    int log = 0;
    int timeout_seconds = default_timeout_seconds;
    database_place place;
};

// Loads the database, listens, serves until SIGINT or SIGTERM, reloads on
// SIGHUP. The exit status: kav's when the database cannot be loaded at
// start, 1 when kavd cannot listen or lost some of its own output, else 0.
int run_server(const server_options& options);
