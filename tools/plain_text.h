// Record lines as kavbuild stores them: the ASCII fold of text_fold.h for a
// line in UTF-8, so that a search typed on an ASCII keyboard finds its
// letters and every character takes one column.
#pragma once

#include <string>
#include <string_view>

#include "text_fold.h"

// A record line as typed by a user: ASCII letters upper-cased (unless
// keep_case); a line that is valid UTF-8 has its other characters folded as
// plain_ascii does, while the 8-bit bytes of any other line (an old disc's
// own character set) are kept as they stand.
std::string plain_record_line(std::string_view line, bool keep_case = false);
