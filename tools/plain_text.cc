// Text folding: one table of the letters U+00C0 to U+017F, each written as
// the ASCII letters that stand for it, in its own case.
#include "plain_text.h"

#include <cstdint>

#include "text.h"

namespace {

constexpr char32_t table_first = 0xC0;
constexpr char32_t table_last = 0x17F;

// U+00C0 to U+017F; a blank stands for a character that is no letter.
constexpr const char* latin_letters[table_last - table_first + 1] = {
    // U+00C0
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", " ", "O", "U", "U", "U", "U", "Y", "TH", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", " ", "o", "u", "u", "u", "u", "y", "th", "y",
    // U+0100
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",
};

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

bool has_8bit(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// Appends one character other than ASCII.
void append_folded(std::string& out, char32_t c, bool keep_case)
{
    const char* letters = nullptr;
    if (c >= table_first && c <= table_last)
        letters = latin_letters[c - table_first];
    else if (c == 0x218 || c == 0x21A)        // S and T with comma below
        letters = c == 0x218 ? "S" : "T";
    else if (c == 0x219 || c == 0x21B)
        letters = c == 0x219 ? "s" : "t";
    else if (c >= 0x300 && c <= 0x36F)        // combining accents: the letter stays
        return;
    if (!letters) {
        out += ' ';
        return;
    }
    for (const char* p = letters; *p; ++p)
        out += keep_case ? *p : upper_char(*p);
}

// Text already known to be valid UTF-8 (or decoded as Latin-1) folded.
std::string fold(std::string_view text, bool utf8, bool keep_case, bool controls_blank)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c;
        if (utf8) {
            c = static_cast<char32_t>(next_code_point(text, at));
        } else {
            c = static_cast<unsigned char>(text[at]);
            ++at;
        }
        if (c < 0x80) {
            char ascii = static_cast<char>(c);
            if (controls_blank && (c < 0x20 || c == 0x7F))
                ascii = ' ';
            out += keep_case ? ascii : upper_char(ascii);
        } else {
            append_folded(out, c, keep_case);
        }
    }
    return out;
}

}  // namespace

bool valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();)
        if (next_code_point(text, at) < 0)
            return false;
    return true;
}

std::string plain_ascii(std::string_view text, bool keep_case)
{
    return fold(text, !has_8bit(text) || valid_utf8(text), keep_case, true);
}

std::string plain_record_line(std::string_view line, bool keep_case)
{
    if (has_8bit(line) && valid_utf8(line))
        return fold(line, true, keep_case, false);
    std::string out(line);
    if (!keep_case)
        for (char& c : out)
            c = upper_char(c);
    return out;
}
