// Lines of the licence files, made field by field for the tests of the
// import and of kavbuild --uls.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// A line of count |-separated fields with the given positions (from 1)
// filled, the others empty.
inline std::string uls_line(const char* kind, int count, const std::map<int, std::string>& values,
                            const char* end = "\n")
{
    std::vector<std::string> fields(static_cast<std::size_t>(count));
    fields[0] = kind;
    for (auto& [position, value] : values)
        fields[static_cast<std::size_t>(position - 1)] = value;
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i ? "|" : "") + fields[i];
    return line + end;
}
