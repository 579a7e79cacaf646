// The ASCII fold: a walk over the text by code point, each one looked up by
// halving the generated table of Latin letters.
#include "text_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text.h"
#include "text_fold_table.h"

namespace {

// The next code point of valid UTF-8 at text[at], advancing at; -1 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::int32_t next_code_point(std::string_view text, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int length;
    std::int32_t value;
    std::int32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return -1;
    }
    if (at + static_cast<std::size_t>(length) > text.size())
        return -1;
    for (int k = 1; k < length; ++k) {
        unsigned char c = byte(at + static_cast<std::size_t>(k));
        if ((c & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (c & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    at += static_cast<std::size_t>(length);
    return value;
}

}  // namespace

bool valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
        if (next_code_point(text, at) < 0)
            return false;
    return true;
}

bool has_8bit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

const char* latin_letters(char32_t c)
{
    const latin_fold_row* end = latin_fold_rows + std::size(latin_fold_rows);
    const latin_fold_row* row = std::lower_bound(
        latin_fold_rows, end, c, [](const latin_fold_row& r, char32_t code) { return r.code < code; });
    if (row != end && row->code == c)
        return row->letters;
    for (const combining_mark_run& run : combining_mark_runs)
        if (c >= run.first && c <= run.last)
            return "";
    return nullptr;
}

std::string fold_text(std::string_view text, bool utf8, bool keep_case, bool keep_controls)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c;
        if (utf8) {
            std::int32_t code = next_code_point(text, at);
            if (code < 0) {
                // Not UTF-8 after all: the byte reads as Latin-1.
                code = static_cast<unsigned char>(text[at]);
                ++at;
            }
            c = static_cast<char32_t>(code);
        } else {
            c = static_cast<unsigned char>(text[at]);
            ++at;
        }
        if (c < 0x80) {
            char ascii = static_cast<char>(c);
            if (!keep_controls && (c < 0x20 || c == 0x7F))
                ascii = ' ';
            out += keep_case ? ascii : upper_char(ascii);
            continue;
        }
        const char* letters = latin_letters(c);
        if (!letters) {
            out += ' ';
            continue;
        }
        for (const char* p = letters; *p; ++p)
            out += keep_case ? *p : upper_char(*p);
    }
    return out;
}
