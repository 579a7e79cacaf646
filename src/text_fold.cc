// The ASCII fold: a walk over the text by code point, each one looked up by
// halving the generated table of Latin letters.
#include "text_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text.h"
#include "text_fold_table.h"

// Folds text in UTF-8 or Latin-1 to plain ASCII, and recodes Latin-1 as UTF-8. fold_text takes one
// code point at a time and asks latin_letters what to write for those beyond ASCII. folded_form
// does this for typed text that holds such bytes, while as_utf8 leaves valid UTF-8 as it stands.
bool has_8bit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

const char* latin_letters(char32_t c)
{
    const latin_fold_row* end = latin_fold_rows + std::size(latin_fold_rows);
    // The halving needs the rows in ascending order of code. It finds the first row not below c,
    // which may belong to a later character, hence the test for equality.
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
            std::int32_t code = decode_utf8(text, at);
            if (code < 0) {
                // Not UTF-8 after all: the byte reads as Latin-1.
                code = static_cast<unsigned char>(text[at]);
                // A failed decode leaves the position where it was, so this step keeps the loop
                // moving. The bytes C9 41 fold to "EA": C9 lacks its follow byte and is read alone
                // as É.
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
        // A null pointer and an empty string differ here: null writes a blank, while the empty
        // string of a combining mark writes nothing.
        if (!letters) {
            out += ' ';
            continue;
        }
        for (const char* p = letters; *p; ++p)
            out += keep_case ? *p : upper_char(*p);
    }
    return out;
}

std::string as_utf8(std::string_view text)
{
    if (text_is_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // A Latin-1 byte has eight bits, so two bytes of UTF-8 hold it: C9 becomes C3 (C0 with
            // 3) and 89 (80 with 9).
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

bool folded_form(std::string_view typed, std::string& folded)
{
    if (!has_8bit(typed))
        return false;
    folded = plain_ascii(typed);
    return true;
}
