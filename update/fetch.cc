// The fetch of one archive through libcurl. Each attempt is one request
// (and the redirects it is sent on, followed here, one by one, so that each
// address is checked before it is asked); a failure that may pass (no
// connection, a stall, a cut body, a server error) is tried again after a
// wait that doubles each time, and a download cut short is continued from
// where it stopped when the server still has the same file.
#include "fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

constexpr int most_redirects = 5;
constexpr long receive_buffer = 256 * 1024;
constexpr auto progress_interval = std::chrono::milliseconds(250);

// The one libcurl handle of the run: its connections are kept between the
// requests, so that the sources of one server share one.
struct fetch_state {
    CURL* handle = nullptr;
};
fetch_state fetching;

bool starts_with_any_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && same_any_case(text.substr(0, prefix.size()), prefix);
}

std::string_view header_trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool loopback_host(std::string host)
{
    if (same_any_case(host, "localhost") || host == "[::1]" || host == "::1")
        return true;
    // 127.0.0.0/8 as four decimal numbers.
    int parts = 0;
    std::size_t begin = 0;
    while (begin <= host.size()) {
        std::size_t end = host.find('.', begin);
        if (end == std::string::npos)
            end = host.size();
        std::string_view part(host.data() + begin, end - begin);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return is_digit(c); }))
            return false;
        int value = std::stoi(std::string(part));
        if (value > 255 || (parts == 0 && value != 127))
            return false;
        ++parts;
        begin = end + 1;
    }
    return parts == 4;
}

std::string size_text(long long bytes)
{
    char text[48];
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%lld bytes", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// One request and what came back of it.
struct transfer {
    CURL* curl = nullptr;
    const fetch_settings* settings = nullptr;
    const std::string* name = nullptr;
    std::string url;
    std::string part_path;
    long long part_size = 0;       // bytes in the part file when the request was sent
    bool asked_range = false;
    bool loopback_only = false;    // plain HTTP: the peer must be this machine
    // The answer of this hop; a redirect's headers are replaced by the next.
    long status = 0;
    std::string etag;
    std::string last_modified;
    std::string content_range;
    long long content_length = -1;
    // The body.
    bool body_started = false;
    bool body_kept = false;        // a 200 or 206 body, written to the part file
    std::FILE* out = nullptr;
    long long offset = 0;          // bytes of the part file before this body
    long long received = 0;
    std::string failure;           // why a callback stopped the transfer
    bool failure_passes = false;   // whether trying again may mend it
    bool drop_part = false;        // whether what was received is of no use to a later attempt
    bool stalled = false;
    // The last time a byte came (or the connection was still being made).
    std::chrono::steady_clock::time_point moved{};
    curl_off_t moved_at = 0;
    // The progress line.
    std::chrono::steady_clock::time_point started{};
    std::chrono::steady_clock::time_point shown{};
    int width = 0;
};

void clear_line(transfer& t)
{
    if (t.width > 0) {
        std::fprintf(stderr, "\r%*s\r", t.width, "");
        std::fflush(stderr);
        t.width = 0;
    }
}

int on_progress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    transfer& t = *static_cast<transfer*>(context);
    auto clock = std::chrono::steady_clock::now();
    // A stall is timed here rather than by libcurl's low-speed check, which
    // averages over several seconds: from the last byte received, or from
    // the connection made.
    curl_off_t connected = 0;
    curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connected);
    if (now != t.moved_at || connected == 0) {
        t.moved = clock;
        t.moved_at = now;
    } else if (clock - t.moved > std::chrono::seconds(t.settings->stall_seconds)) {
        t.stalled = true;
        return 1;
    }
    if (!t.settings->progress || !t.body_kept)
        return 0;
    if (t.width > 0 && clock - t.shown < progress_interval)
        return 0;
    t.shown = clock;
    double seconds = std::chrono::duration<double>(clock - t.started).count();
    double rate = seconds > 0 ? static_cast<double>(now) / seconds / (1024.0 * 1024.0) : 0;
    std::string done = size_text(t.offset + now);
    char text[160];
    int n = total > 0 ? std::snprintf(text, sizeof text, "%s: %s of %s, %.1f MiB/s", t.name->c_str(),
                                      done.c_str(), size_text(t.offset + total).c_str(), rate)
                      : std::snprintf(text, sizeof text, "%s: %s, %.1f MiB/s", t.name->c_str(),
                                      done.c_str(), rate);
    if (n < 0)
        return 0;
    n = std::min(n, static_cast<int>(sizeof text) - 1);
    int pad = t.width > n ? t.width - n : 0;
    std::fprintf(stderr, "\r%s%*s", text, pad, "");
    std::fflush(stderr);
    t.width = n + pad;
    return 0;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* context)
{
    transfer& t = *static_cast<transfer*>(context);
    std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (starts_with_any_case(line, "HTTP/")) {
        // The status line of an answer: of this hop, or of the one after an
        // interim 100.
        t.etag.clear();
        t.last_modified.clear();
        t.content_range.clear();
        t.content_length = -1;
        return bytes;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return bytes;
    std::string_view field = line.substr(0, colon);
    std::string_view value = header_trimmed(line.substr(colon + 1));
    if (same_any_case(field, "ETag"))
        t.etag = value;
    else if (same_any_case(field, "Last-Modified"))
        t.last_modified = value;
    else if (same_any_case(field, "Content-Range"))
        t.content_range = value;
    else if (same_any_case(field, "Content-Length"))
        t.content_length = std::strtoll(std::string(value).c_str(), nullptr, 10);
    return bytes;
}

// The first byte of "bytes FIRST-LAST/TOTAL", or -1.
long long range_start(const std::string& content_range)
{
    std::string_view text = content_range;
    if (!starts_with_any_case(text, "bytes "))
        return -1;
    text.remove_prefix(6);
    std::size_t dash = text.find('-');
    if (dash == 0 || dash == std::string_view::npos ||
        !std::all_of(text.begin(), text.begin() + static_cast<long>(dash),
                     [](char c) { return is_digit(c); }))
        return -1;
    return std::strtoll(std::string(text.substr(0, dash)).c_str(), nullptr, 10);
}

std::string part_meta_path(const std::string& part_path)
{
    return part_path + ".meta";
}

// The start of a body to keep: the part file opened to start or to continue,
// and the validators it comes with written beside it, so that a cut can be
// continued by the next attempt or run. 0, or -1 with the failure set.
int start_body(transfer& t)
{
    if (t.loopback_only) {
        char* address = nullptr;
        curl_easy_getinfo(t.curl, CURLINFO_PRIMARY_IP, &address);
        if (!address || !loopback_host(address)) {
            t.failure = "plain HTTP is taken only from this machine's loopback address, not from " +
                        std::string(address ? address : "an unknown address");
            t.drop_part = true;
            return -1;
        }
    }
    const char* mode = "wb";
    t.offset = 0;
    if (t.status == 206) {
        if (!t.asked_range || range_start(t.content_range) != t.part_size) {
            t.failure = "the server sent another part of the file than was asked for (" +
                        t.content_range + ")";
            t.failure_passes = true;
            std::error_code ignored;
            fs::remove(t.part_path, ignored);
            return -1;
        }
        mode = "ab";
        t.offset = t.part_size;
    }
    long long length = t.content_length >= 0 ? t.offset + t.content_length : -1;
    if (length > t.settings->size_limit) {
        t.failure = "the archive is " + std::to_string(length) + " bytes, more than the limit of " +
                    std::to_string(t.settings->size_limit);
        t.drop_part = true;
        return -1;
    }
    t.out = std::fopen(t.part_path.c_str(), mode);
    if (!t.out) {
        t.failure = "cannot write " + t.part_path + ": " + error_text(last_error());
        return -1;
    }
    std::setvbuf(t.out, nullptr, _IONBF, 0);
    cache_meta part;
    part.url = t.url;
    part.etag = t.etag;
    part.last_modified = t.last_modified;
    part.size = length;
    std::string reason;
    if (write_meta(part_meta_path(t.part_path), part, reason) != 0) {
        t.failure = reason;
        return -1;
    }
    t.body_kept = true;
    return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context)
{
    transfer& t = *static_cast<transfer*>(context);
    std::size_t bytes = size * count;
    if (!t.body_started) {
        t.body_started = true;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
        if ((t.status == 200 || t.status == 206) && start_body(t) != 0)
            return 0;
    }
    if (!t.body_kept)
        return bytes;   // the text of an error page, or a redirect's
    if (t.offset + t.received + static_cast<long long>(bytes) > t.settings->size_limit) {
        t.failure = "the archive grew past the limit of " + std::to_string(t.settings->size_limit) +
                    " bytes";
        t.drop_part = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, t.out) != bytes) {
        t.failure = "cannot write " + t.part_path + ": " + error_text(last_error());
        return 0;
    }
    t.received += static_cast<long long>(bytes);
    return bytes;
}

enum class attempt_end { done, unchanged, again, give_up };

attempt_end give_up(fetch_report& report, const std::string& reason)
{
    report.reason = reason;
    return attempt_end::give_up;
}

attempt_end again(fetch_report& report, const std::string& reason)
{
    report.reason = reason;
    return attempt_end::again;
}

// The validator that may ask for the rest of the same file: a strong ETag,
// else the date it was last changed.
std::string range_validator(const cache_meta& part)
{
    if (!part.etag.empty() && part.etag.compare(0, 2, "W/") != 0)
        return part.etag;
    return part.last_modified;
}

long long file_size_or_zero(const std::string& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<long long>(size);
}

attempt_end one_attempt(const std::string& start_url, const std::string& cache_path,
                        const std::string& name, const fetch_settings& settings, archive_check check,
                        fetch_report& report)
{
    const std::string part_path = cache_path + ".part";
    std::string url = start_url;
    for (int hop = 0;; ++hop) {
        std::string refused;
        if (check_address(url, refused) != 0)
            return give_up(report, hop ? "redirected to " + url + ", which is refused: " + refused
                                       : refused);
        transfer t;
        t.curl = fetching.handle;
        t.settings = &settings;
        t.name = &name;
        t.url = url;
        t.part_path = part_path;
        t.loopback_only = starts_with_any_case(url, "http:");

        // What is asked: the rest of a download cut short when the server
        // can tell it is still the same file, else what changed since the
        // cached archive, else the whole file.
        curl_slist* headers = nullptr;
        cache_meta part;
        cache_meta cached;
        t.part_size = file_size_or_zero(part_path);
        std::string validator;
        if (t.part_size > 0 && read_meta(part_meta_path(part_path), part) == 0)
            validator = range_validator(part);
        std::error_code ignored;
        if (t.part_size > 0 && !validator.empty()) {
            t.asked_range = true;
            headers = curl_slist_append(headers, ("If-Range: " + validator).c_str());
        } else {
            t.part_size = 0;
            fs::remove(part_path, ignored);
            fs::remove(part_meta_path(part_path), ignored);
            if (read_meta(cache_path + ".meta", cached) == 0 && cached.url == start_url &&
                file_size_or_zero(cache_path) == cached.size && cached.size > 0) {
                if (!cached.etag.empty())
                    headers = curl_slist_append(headers, ("If-None-Match: " + cached.etag).c_str());
                if (!cached.last_modified.empty())
                    headers = curl_slist_append(
                        headers, ("If-Modified-Since: " + cached.last_modified).c_str());
            }
        }
        bool conditional = headers && !t.asked_range;

        CURL* curl = t.curl;
        curl_easy_reset(curl);
        char error_buffer[CURL_ERROR_SIZE] = "";
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, t.loopback_only ? "http" : "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "kavupdate/" KAV_VERSION);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        if (t.asked_range)
            curl_easy_setopt(curl, CURLOPT_RANGE, (std::to_string(t.part_size) + "-").c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connect_seconds);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, receive_buffer);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
        if (!settings.ca_file.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

        // A transfer's time is counted from its request, as curl counts it.
        t.started = t.moved = std::chrono::steady_clock::now();
        CURLcode code = curl_easy_perform(curl);
        // Nothing of this frame is left in the handle that outlives it.
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        clear_line(t);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.status);
        if (t.body_kept) {
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.started)
                                 .count();
            report.seconds += seconds;
            report.bytes += t.received;
            report.resumed = report.resumed || t.offset > 0;
        }
        if (t.out && std::fclose(t.out) != 0 && t.failure.empty())
            t.failure = "cannot write " + part_path + ": " + error_text(last_error());
        t.out = nullptr;
        if (t.drop_part) {
            fs::remove(part_path, ignored);
            fs::remove(part_meta_path(part_path), ignored);
        }
        if (!t.failure.empty())
            return t.failure_passes ? again(report, t.failure) : give_up(report, t.failure);
        if (t.stalled)
            return again(report, "the transfer stalled: nothing came for " +
                                     std::to_string(settings.stall_seconds) + " s");
        if (code != CURLE_OK) {
            std::string why = *error_buffer ? error_buffer : curl_easy_strerror(code);
            switch (code) {
            case CURLE_OPERATION_TIMEDOUT: {
                curl_off_t connected = 0;
                curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
                if (connected == 0)
                    return again(report, "no connection within " +
                                             std::to_string(settings.connect_seconds) + " s (" + why + ")");
                return again(report, why);
            }
            case CURLE_PARTIAL_FILE:
            case CURLE_RECV_ERROR:
            case CURLE_GOT_NOTHING:
            case CURLE_HTTP2:
            case CURLE_HTTP2_STREAM:
                return again(report, "the transfer was cut after " +
                                         std::to_string(t.offset + t.received) + " bytes (" + why + ")");
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_URL_MALFORMAT:
                return give_up(report, why);
            default:
                return again(report, why);
            }
        }
        long status = t.status;
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
            char* location = nullptr;
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
            if (!location)
                return give_up(report, "HTTP " + std::to_string(status) + " with no address to go to");
            if (hop + 1 > most_redirects)
                return give_up(report, "more than " + std::to_string(most_redirects) + " redirects");
            // A chain that began on HTTPS stays on it.
            if (starts_with_any_case(start_url, "https:") && !starts_with_any_case(location, "https:"))
                return give_up(report, "redirected from HTTPS to " + std::string(location) +
                                           ", which is refused");
            url = location;
            continue;
        }
        if (status == 304) {
            if (!conditional)
                return give_up(report, "HTTP 304 to a request that asked for the whole file");
            report.meta = cached;
            return attempt_end::unchanged;
        }
        if (status == 416) {
            fs::remove(part_path, ignored);
            fs::remove(part_meta_path(part_path), ignored);
            return again(report, "the server cannot send the rest of the download (HTTP 416)");
        }
        if (status == 408 || status == 429 || (status >= 500 && status <= 599))
            return again(report, "the server answered HTTP " + std::to_string(status));
        if (status == 404 || status == 410)
            return give_up(report, "not found (HTTP " + std::to_string(status) + ") at " + url);
        if (status != 200 && status != 206)
            return give_up(report, "the server answered HTTP " + std::to_string(status) + " at " + url);
        if (!t.body_kept && start_body(t) != 0)   // a 200 with an empty body
            return give_up(report, t.failure);
        if (t.out)
            std::fclose(t.out);

        // Whole: checked before it takes the cached archive's place.
        cache_meta got;
        read_meta(part_meta_path(part_path), got);
        got.url = start_url;
        got.size = file_size_or_zero(part_path);
        long long newest = 0;
        std::string why;
        if (check(part_path, name, newest, why) != 0) {
            fs::remove(part_path, ignored);
            fs::remove(part_meta_path(part_path), ignored);
            return give_up(report, "the archive received is not sound: " + why);
        }
        time_t stamp = got.last_modified.empty() ? -1 : curl_getdate(got.last_modified.c_str(), nullptr);
        got.published = stamp > 0 ? static_cast<long long>(stamp) : newest;
        std::error_code error;
        if (write_meta(cache_path + ".meta.new", got, why) != 0)
            return give_up(report, why);
        fs::rename(part_path, cache_path, error);
        if (!error)
            fs::rename(cache_path + ".meta.new", cache_path + ".meta", error);
        if (error)
            return give_up(report, "cannot put " + cache_path + " in place: " + error.message());
        fs::remove(part_meta_path(part_path), ignored);
        report.meta = got;
        return attempt_end::done;
    }
}

}  // namespace

std::string meta_text(const cache_meta& meta)
{
    return "url " + meta.url + "\netag " + meta.etag + "\nlast-modified " + meta.last_modified +
           "\npublished " + std::to_string(meta.published) + "\nsize " + std::to_string(meta.size) +
           "\n";
}

int parse_meta(const std::string& text, cache_meta& meta)
{
    meta = {};
    std::istringstream in(text);
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
        std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            return -1;
        std::string key = line.substr(0, blank);
        std::string value = line.substr(blank + 1);
        if (key == "url")
            meta.url = value;
        else if (key == "etag")
            meta.etag = value;
        else if (key == "last-modified")
            meta.last_modified = value;
        else if (key == "published")
            meta.published = std::strtoll(value.c_str(), nullptr, 10);
        else if (key == "size")
            meta.size = std::strtoll(value.c_str(), nullptr, 10);
        else
            return -1;
        ++seen;
    }
    return seen == 5 ? 0 : -1;
}

int read_meta(const std::string& path, cache_meta& meta)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return -1;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_meta(text.str(), meta);
}

int write_meta(const std::string& path, const cache_meta& meta, std::string& reason)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::string text = meta_text(meta);
    bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int code = last_error();
    if (out && std::fclose(out) != 0 && written) {
        written = false;
        code = last_error();
    }
    if (!written) {
        reason = "cannot write " + path + ": " + error_text(code);
        std::error_code ignored;
        fs::remove(path, ignored);
        return -1;
    }
    return 0;
}

int check_address(const std::string& url, std::string& reason)
{
    CURLU* parsed = curl_url();
    if (!parsed) {
        reason = error_text(ENOMEM);
        return -1;
    }
    char* scheme = nullptr;
    char* host = nullptr;
    int r = -1;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        reason = "'" + url + "' is not an address";
    } else if (same_any_case(scheme, "https")) {
        r = 0;
    } else if (same_any_case(scheme, "http") && loopback_host(host)) {
        r = 0;
    } else if (same_any_case(scheme, "http")) {
        reason = "plain HTTP is taken only from this machine's loopback address; " + url +
                 " must be an https:// address";
    } else {
        reason = url + " is not an https:// address";
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return r;
}

fetch_result fetch_archive(const std::string& url, const std::string& cache_folder,
                           const std::string& name, const fetch_settings& settings,
                           archive_check check, fetch_report& report)
{
    report = {};
    const std::string cache_path = (fs::path(cache_folder) / name).string();
    double wait = settings.retry_wait;
    for (int attempt = 0; attempt <= settings.retries; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            wait *= 2;
        }
        ++report.attempts;
        switch (one_attempt(url, cache_path, name, settings, check, report)) {
        case attempt_end::done:
            report.result = fetch_result::fetched;
            return report.result;
        case attempt_end::unchanged:
            report.result = fetch_result::unchanged;
            return report.result;
        case attempt_end::give_up:
            report.result = fetch_result::failed;
            return report.result;
        case attempt_end::again:
            break;
        }
    }
    if (report.attempts > 1)
        report.reason += " (tried " + std::to_string(report.attempts) + " times)";
    report.result = fetch_result::failed;
    return report.result;
}

int start_fetching(std::string& reason)
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        reason = "cannot start libcurl";
        return -1;
    }
    fetching.handle = curl_easy_init();
    if (!fetching.handle) {
        reason = "cannot start libcurl";
        curl_global_cleanup();
        return -1;
    }
    return 0;
}

void stop_fetching()
{
    curl_easy_reset(fetching.handle);
    curl_easy_cleanup(fetching.handle);
    fetching.handle = nullptr;
    curl_global_cleanup();
}
