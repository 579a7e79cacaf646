// The one fold of text to plain ASCII that kavbuild stores with and that kav
// and kavd search with: text is read as UTF-8 where it is valid UTF-8, else
// as Latin-1, and every Latin letter with its marks (Latin-1, the Latin
// Extended blocks, Latin Extended Additional, the ligatures) is written as
// the ASCII letters that stand for it: É as E, ß as SS, Æ as AE, ễ as E,
// Đ as D. The table comes from the Unicode character database through
// scripts/make_text_fold.py.
#pragma once

#include <string>
#include <string_view>

#include "text.h"   // decode_utf8 and valid_utf8, the one UTF-8 decoder

// Whether text holds a byte beyond ASCII.
bool has_8bit(std::string_view text);

// The ASCII letters that stand for the character c, in c's own case ("A"
// for U+00C0, "ss" for U+00DF); "" for a combining mark, which the letter
// before it keeps; nullptr for any other character beyond ASCII.
const char* latin_letters(char32_t c);

// Text folded: ASCII letters upper-cased (kept as written with keep_case),
// other Latin letters as their ASCII letters, combining marks dropped, and
// every other character beyond ASCII a blank. Control characters are
// blanks too, unless keep_controls. utf8 says how bytes beyond ASCII are
// read; text_is_utf8 below is the usual choice.
std::string fold_text(std::string_view text, bool utf8, bool keep_case = false,
                      bool keep_controls = false);

// How text beyond ASCII is read: as UTF-8 when it is (plain ASCII is), else
// as Latin-1.
inline bool text_is_utf8(std::string_view text) { return !has_8bit(text) || valid_utf8(text); }

// Text of either encoding in plain ASCII capitals (or as written with
// keep_case), control characters as blanks.
inline std::string plain_ascii(std::string_view text, bool keep_case = false)
{
    return fold_text(text, text_is_utf8(text), keep_case);
}

// Text as UTF-8 for an answer: text that is UTF-8 (plain ASCII is) as it
// stands, any other read as the Latin-1 letters its bytes are (a record
// line kept with an old disc's 8-bit bytes, a form sent in ISO-8859-1).
std::string as_utf8(std::string_view text);

// Whether a search typed as text finds what it finds as typed, or should
// try its folded form too: text that holds bytes beyond ASCII (UTF-8 or
// Latin-1) is folded into folded; false, and folded untouched, otherwise.
bool folded_form(std::string_view typed, std::string& folded);
