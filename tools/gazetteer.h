// The zip code gazetteer of the US Census (the interior point of every zip
// code tabulation area): a tab-separated text with a header line, whose
// columns GEOID, INTPTLAT and INTPTLONG are the zip code, its latitude and
// its longitude. Their order and the other columns vary from year to year,
// so they are found by their names.
#pragma once

#include <string>
#include <vector>

#include "zip_points.h"

// Reads a gazetteer text (name as shown in messages) into points, sorted by
// zip code. Lines may end in LF or CR LF; empty lines are skipped. 0, or -1
// with "NAME:LINE: reason" for the first line that cannot be used (a missing
// column, a zip code that is not five digits or comes twice, a latitude or
// longitude that is no number of degrees, too few fields) and points empty.
int read_gazetteer(const std::string& name, const std::string& text, std::vector<zip_point>& points,
                   std::string& reason);
