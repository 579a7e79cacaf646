// Text that every user can type: letters of the Latin alphabets written as
// plain ASCII letters (É as E, ß as SS, Æ as AE), so that a search typed on
// an ASCII keyboard finds them and every character takes one column.
#pragma once

#include <string>
#include <string_view>

// Whether text is valid UTF-8 (plain ASCII is).
bool valid_utf8(std::string_view text);

// Text decoded as UTF-8 when it is valid UTF-8, else as Latin-1, written in
// printable ASCII: ASCII letters upper-cased (kept as written with
// keep_case), other letters of the Latin alphabets folded to their base
// letters, combining accents dropped, control characters and every other
// character a blank.
std::string plain_ascii(std::string_view text, bool keep_case = false);

// A record line as typed by a user: ASCII letters upper-cased (unless
// keep_case); a line that is valid UTF-8 has its other characters folded as
// plain_ascii does, while the 8-bit bytes of any other line (an old disc's
// own character set) are kept as they stand.
std::string plain_record_line(std::string_view line, bool keep_case = false);
