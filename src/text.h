// Small text helpers that every layer may use, below them all: the plain
// ASCII upper-casing that user text gets before it is compared with database
// text (a to z become A to Z, nothing else changes), the ASCII letter,
// capital, digit and white-space classes of callsigns, keys and drive letters, a text without the
// blanks and tabs at its ends, and the comparison of
// a typed prefix with a field; and the one UTF-8 decoder, which kavbuild
// and kavd share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The DOS end-of-file mark, which may end any text file the program reads.
constexpr char ctrl_z = 26;

inline char upper_char(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char lower_char(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// text without the blanks and tabs at its ends.
inline std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// White space as the C library's isspace knows it in the C locale: blank,
// tab, line feed, vertical tab, form feed and carriage return.
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A comparison's answer (strncmp's, which compares unsigned bytes) reduced
// to -1, 0 or +1, the form an index search's key compare hands back.
inline int sign_of(int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; }

// The beginning of a text typed as a prefix against a database field: their
// first length characters compared as strncmp does; a length of 0 or less
// is the empty prefix, which every field begins with.
inline int compare_start(const char* wanted, const char* field, int length)
{
    return length > 0 ? std::strncmp(wanted, field, static_cast<std::size_t>(length)) : 0;
}

// A search's key against an index key on their first length characters,
// the first at most key_length of them, as -1, 0 or +1.
inline int compare_key_start(const char* wanted, const char* key, int length, int key_length)
{
    return sign_of(compare_start(wanted, key, length < key_length ? length : key_length));
}

// Whether a and b are the same text but for the case of ASCII letters
// (en.dat and EN.dat, callbkc.idx and CALLBKC.IDX).
inline bool same_any_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_char(a[i]) != upper_char(b[i]))
            return false;
    return true;
}

// Upper-cases the ASCII letters of text in place; a null text is left be.
void upper_case(char* text);

// The code point of the UTF-8 sequence at text[at], advancing at past it;
// -1, with at unchanged, when the bytes there are not well-formed UTF-8
// (a stray or missing follow byte, an overlong form, a surrogate, a code
// point past U+10FFFF, or a sequence cut short by the end of text).
std::int32_t decode_utf8(std::string_view text, std::size_t& at);

// Whether text is well-formed UTF-8 throughout (plain ASCII is).
bool valid_utf8(std::string_view text);
