// Fuzz target: kavd's request decoding on any target. A text that decodes
// is text (well-formed UTF-8 without control characters, or for a value
// Latin-1 without them), never longer than what it came from, and decodes
// to itself again once percent-encoded; a target that decodes has a
// segment for each slash of its path and a parameter for each non-empty
// piece of its query, in order, those that are not text marked, and
// written out again from what was decoded it decodes the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "request.h"

namespace {

// Every byte but the unreserved ones as %XX, so that nothing in it is a
// separator or a "+".
std::string encoded(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                     (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                     byte == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

void check_text(std::string_view input)
{
    for (int plus_is_blank = 0; plus_is_blank <= 1; ++plus_is_blank) {
        for (int latin1_taken = 0; latin1_taken <= 1; ++latin1_taken) {
            std::string out;
            if (!decode_text(input, out, plus_is_blank, latin1_taken))
                continue;
            if (out.size() > input.size())
                __builtin_trap();
            if (!is_text(out) && !(latin1_taken && is_latin1_text(out)))
                __builtin_trap();
            std::string again;
            if (!decode_text(encoded(out), again, plus_is_blank, latin1_taken) || again != out)
                __builtin_trap();
        }
    }
}

std::size_t count_of(std::string_view text, char c)
{
    std::size_t n = 0;
    for (char x : text)
        n += x == c;
    return n;
}

void check_target(std::string_view target)
{
    decoded_target decoded;
    std::string error;
    int status = decode_target(target, decoded, error);
    if (status != 0) {
        if (status != 400 || error.empty())
            __builtin_trap();
        return;
    }
    std::size_t mark = target.find('?');
    std::string_view path = target.substr(0, mark);
    if (decoded.segments.size() != count_of(path, '/'))
        __builtin_trap();
    for (const std::string& segment : decoded.segments)
        if (!is_text(segment))
            __builtin_trap();

    std::size_t pieces = 0;
    if (mark != std::string_view::npos) {
        std::string_view query = target.substr(mark + 1);
        while (true) {
            std::size_t end = query.find('&');
            pieces += end != 0 && !query.empty();
            if (end == std::string_view::npos)
                break;
            query.remove_prefix(end + 1);
        }
    }
    if (decoded.parameters.size() != pieces)
        __builtin_trap();
    bool any_malformed = false;
    for (const request_parameter& p : decoded.parameters) {
        if (p.malformed) {
            any_malformed = true;
            if (!p.value.empty() || (!p.name.empty() && !is_text(p.name)))
                __builtin_trap();
        } else if (!is_text(p.name) || !(is_text(p.value) || is_latin1_text(p.value))) {
            __builtin_trap();
        }
    }
    if (any_malformed != !decoded.query_error.empty())
        __builtin_trap();
    if (any_malformed)
        return;

    // Written out again and decoded, the same segments and parameters.
    std::string again;
    for (const std::string& segment : decoded.segments)
        again += "/" + encoded(segment);
    if (!decoded.parameters.empty()) {
        again += "?";
        for (std::size_t i = 0; i < decoded.parameters.size(); ++i)
            again += (i ? "&" : "") + encoded(decoded.parameters[i].name) + "=" +
                     encoded(decoded.parameters[i].value);
    }
    decoded_target second;
    if (decode_target(again, second, error) != 0 || second.segments != decoded.segments ||
        second.parameters.size() != decoded.parameters.size() || !second.query_error.empty())
        __builtin_trap();
    for (std::size_t i = 0; i < second.parameters.size(); ++i)
        if (second.parameters[i].name != decoded.parameters[i].name ||
            second.parameters[i].value != decoded.parameters[i].value)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check_text(input);
    check_target(input);
    return 0;
}
