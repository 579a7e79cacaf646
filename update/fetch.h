// The fetch of one published archive into the cache folder, with the care
// of a package manager: conditional requests against what is cached, the
// download written beside its final name and renamed only when whole and
// checked, an interrupted download resumed, time limits, retries with
// growing waits, a size limit, and redirects followed only within HTTPS.
#pragma once

#include <string>

// The fetcher's settings, each an option of kavupdate.
struct fetch_settings {
    long connect_seconds = 30;        // to make the connection
    long stall_seconds = 60;          // with no byte received, before the transfer is given up
    int retries = 3;                  // further attempts after a failure that may pass
    double retry_wait = 5;            // seconds before the first retry; doubled for each next one
    long long size_limit = 4LL << 30; // bytes; far above any published archive
    std::string ca_file;              // certificate authorities to trust; empty: the system's
    bool progress = false;            // a progress line on standard error (a terminal)
};

// What the cache keeps beside an archive NAME, in NAME.meta: the address it
// came from and the server's validators, for the next conditional request.
struct cache_meta {
    std::string url;
    std::string etag;            // as sent, quotes included; empty when none
    std::string last_modified;   // as sent; empty when none
    long long published = 0;     // seconds since 1970: Last-Modified, else the newest member
    long long size = 0;
};

// The text of a meta file and back: 0, or -1 when the text is no meta file.
std::string meta_text(const cache_meta& meta);
int parse_meta(const std::string& text, cache_meta& meta);
int read_meta(const std::string& path, cache_meta& meta);
int write_meta(const std::string& path, const cache_meta& meta, std::string& reason);

// Whether an address may be fetched: HTTPS anywhere, plain HTTP only from
// this machine's loopback address (127.0.0.0/8, [::1], localhost). 0, or -1
// with the reason.
int check_address(const std::string& url, std::string& reason);

// The check of a whole download before it takes the cached archive's place:
// 0, or -1 with the reason; newest is set to the newest member's time.
using archive_check = int (*)(const std::string& path, const std::string& name, long long& newest,
                              std::string& reason);

enum class fetch_result { fetched, unchanged, failed };

struct fetch_report {
    fetch_result result = fetch_result::failed;
    std::string reason;          // when failed: why, in a few words
    long long bytes = 0;         // body bytes received by this run
    double seconds = 0;          // spent receiving them
    int attempts = 0;
    bool resumed = false;        // a download left by an earlier attempt or run was continued
    cache_meta meta;             // of the cached archive after the fetch
};

// Fetches url into cache_folder/name (name.part while it comes, name.meta
// beside it). The cached archive is replaced only by a whole download that
// passed check; on any failure it stays as it was.
fetch_result fetch_archive(const std::string& url, const std::string& cache_folder,
                           const std::string& name, const fetch_settings& settings,
                           archive_check check, fetch_report& report);

// Sets libcurl up for the process (once, before any fetch) and lets it go.
int start_fetching(std::string& reason);
void stop_fetching();
