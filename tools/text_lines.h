// Small helpers of kavbuild's readers of text: the lines of a text read in
// turn, and names compared without regard to case.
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

// Whether a and b are the same text but for the case of ASCII letters
// (en.dat and EN.dat).
inline bool same_any_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_char(a[i]) != upper_char(b[i]))
            return false;
    return true;
}
