// HTTP texts: the Date header's fixed form from the civil date of a clock
// reading, computed here so that no thread shares the C library's static
// calendar buffer; an answer's head written straight into the connection's
// buffer, with no header object to build and walk; and the log's escaping
// of a client's bytes.
#include "http_text.h"

#include <charconv>
#include <chrono>

#include <boost/beast/http/status.hpp>

namespace {

// Indexed by weekday's c_encoding(), which counts from Sunday as 0, so Sunday must stay first.
constexpr const char* day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Fills exactly digits characters from the right, padding with zeros and writing no terminator: 7
// in two digits gives "07". Digits that do not fit are dropped from the left, and value must not
// be negative.
void put_number(char* at, long value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

// Each field has a fixed offset, so the text is 29 characters and the terminator lands at out[29].
void http_date(std::time_t seconds, char out[http_date_length + 1])
{
    using namespace std::chrono;
    sys_seconds at{std::chrono::seconds(seconds)};
    // floor rounds towards the past, so the remainder is never negative: -1 second falls on 31
    // December 1969 at 23:59:59.
    sys_days day = floor<days>(at);
    year_month_day date{day};
    hh_mm_ss<std::chrono::seconds> time{at - day};
    unsigned weekday_index = weekday{day}.c_encoding();
    // "Www, DD Mmm YYYY HH:MM:SS GMT"
    const char* name = day_names[weekday_index];
    // chrono counts months from 1, the table from 0.
    const char* month = month_names[static_cast<unsigned>(date.month()) - 1];
    out[0] = name[0], out[1] = name[1], out[2] = name[2], out[3] = ',', out[4] = ' ';
    put_number(out + 5, static_cast<long>(static_cast<unsigned>(date.day())), 2);
    out[7] = ' ';
    out[8] = month[0], out[9] = month[1], out[10] = month[2], out[11] = ' ';
    put_number(out + 12, static_cast<int>(date.year()), 4);
    out[16] = ' ';
    put_number(out + 17, time.hours().count(), 2);
    out[19] = ':';
    put_number(out + 20, time.minutes().count(), 2);
    out[22] = ':';
    put_number(out + 23, time.seconds().count(), 2);
    out[25] = ' ', out[26] = 'G', out[27] = 'M', out[28] = 'T', out[29] = '\0';
}

// Appends to out without clearing it, so whatever the buffer already holds stays in front.
void append_answer_head(std::string& out, const answer_head& head)
{
    namespace http = boost::beast::http;
    // Room for the 20 digits of the largest 64-bit value; to_chars adds no terminator, hence the
    // explicit length in the append.
    char number[24];
    auto put = [&out, &number](std::size_t value) {
        auto end = std::to_chars(number, number + sizeof number, value).ptr;
        out.append(number, static_cast<std::size_t>(end - number));
    };
    out += "HTTP/1.1 ";
    put(static_cast<std::size_t>(head.status));
    out += ' ';
    auto reason = http::obsolete_reason(static_cast<http::status>(head.status));
    out.append(reason.data(), reason.size());
    out += "\r\nServer: kavd\r\nDate: ";
    out += head.date;
    out += "\r\n";
    // A 304 carries no body, so the two fields that describe one, Content-Type and Content-Length,
    // are left out; the rest are still sent.
    bool not_modified = head.status == 304;
    if (!not_modified) {
        out += "Content-Type: ";
        out += head.content_type;
        out += "\r\n";
    }
    for (const auto& [name, value] : head.fields) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (head.last_modified) {
        out += "Last-Modified: ";
        out += head.last_modified;
        out += "\r\n";
    }
    if (head.open_origin)
        out += "Access-Control-Allow-Origin: *\r\n";
    if (!head.keep)
        out += "Connection: close\r\n";
    if (!not_modified) {
        out += "Content-Length: ";
        put(head.length);
        out += "\r\n";
    }
    // The empty line ends the head; the body's bytes must come straight after it.
    out += "\r\n";
}

// Printable ASCII passes unchanged and a line feed becomes \x0a. Doubling the backslash keeps a
// client's literal \x0a distinct from an escaped byte.
void append_for_log(std::string& out, std::string_view text)
{
    constexpr const char* hex = "0123456789abcdef";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and index before the start of
        // hex.
        auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
}
