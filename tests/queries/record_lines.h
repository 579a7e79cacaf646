// Record lines for the query tests: a normal record with the fields that
// the matchers read, the others filled in plainly.
#pragma once

#include <string>

inline std::string record_line(const std::string& call, const std::string& last,
                               const std::string& first, const std::string& city,
                               const std::string& state, const std::string& zip)
{
    return call + "," + last + ",," + first + ",Q,45123,93045,,12 MAIN ST," + city + "," +
           state + "," + zip + ",E,KA1XYZ,G\n";
}
