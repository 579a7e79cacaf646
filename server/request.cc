// Request decoding: the target's path cut at its slashes and its query at
// its ampersands, every piece percent-decoded; what comes out must be text,
// so that no byte a search or a log line cannot take reaches them.
#include "request.h"

#include <algorithm>

#include "text.h"

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int is_text(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::int32_t code = decode_utf8(text, at);
        if (code < 0x20 || code == 0x7F)
            return 0;
    }
    return 1;
}

int is_latin1_text(std::string_view text)
{
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0))
            return 0;
    }
    return 1;
}

int decode_text(std::string_view text, std::string& out, int plus_is_blank, int latin1_taken)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return 0;
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0)
                return 0;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plus_is_blank) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return is_text(out) || (latin1_taken && is_latin1_text(out));
}

int decode_target(std::string_view target, decoded_target& decoded, std::string& error)
{
    decoded = {};
    std::size_t mark = target.find('?');
    std::string_view path = target.substr(0, mark);
    std::string_view query =
        mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    if (path.empty() || path.front() != '/') {
        error = "the target is not a path";
        return 400;
    }

    // A segment follows each slash: room for all of them at once.
    decoded.segments.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')));
    // Invariant: path begins at the slash before the next segment.
    while (!path.empty()) {
        path.remove_prefix(1);
        std::size_t end = path.find('/');
        std::string segment;
        if (!decode_text(path.substr(0, end), segment, 0)) {
            error = "the path is not well-formed percent-encoded text";
            return 400;
        }
        decoded.segments.push_back(std::move(segment));
        path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    }

    while (!query.empty()) {
        std::size_t end = query.find('&');
        std::string_view piece = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (piece.empty())
            continue;
        std::size_t equals = piece.find('=');
        request_parameter p;
        // A value may come from a form sent in ISO-8859-1: its letters are
        // taken as the Latin-1 text they are.
        if (!decode_text(piece.substr(0, equals), p.name, 1)) {
            // No name a route knows: kept only to be refused or passed over.
            p.name.clear();
            p.malformed = query_not_text;
        } else if (equals != std::string_view::npos &&
                   !decode_text(piece.substr(equals + 1), p.value, 1, 1)) {
            p.value.clear();
            p.malformed = query_not_text;
        }
        if (p.malformed && decoded.query_error.empty())
            decoded.query_error = p.malformed;
        decoded.parameters.push_back(std::move(p));
    }
    return 0;
}
