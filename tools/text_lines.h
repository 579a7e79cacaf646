// Small helpers of kavbuild's readers of text: the lines of a text read in
// turn, and a field without the blanks and tabs around it (names compared
// without regard to case are in text.h).
#pragma once

#include <string_view>

#include "text.h"

// Takes the next line off the front of rest and gives it without its LF or
// CR LF; the last line may have no LF.
inline std::string_view take_line(std::string_view& rest)
{
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

