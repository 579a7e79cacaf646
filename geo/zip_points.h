// The zip-point file: one approximate point (latitude and longitude) for
// each five-digit zip code, written by kavbuild beside the database files
// and searched by kavd without being read whole.
//
// The file is text in lines of exactly zip_point_line_size bytes, line feed
// included, so that line i begins at byte i * zip_point_line_size:
//
//   #kav zip points 1 033791       the header: format 1, the number of
//                                  zip codes in six digits, blanks to 28
//   01001 +42.062368 -072.625754   a zip code, its latitude and longitude
//
// The zip lines follow in increasing order of zip code, each zip code once.
// Degrees are written with a sign, two (latitude) or three (longitude)
// whole digits and six decimals: whole millionths of a degree, as the
// gazetteer gives them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "maidenhead.h"

constexpr int zip_point_line_size = 29;
constexpr int zip_code_length = 5;
constexpr long most_zip_points = 100000;   // every five-digit code
constexpr int zip_point_block = 64;        // lines per key of the reader's table

struct zip_point {
    char zip[zip_code_length + 1] = {};
    std::int32_t latitude = 0;    // millionths of a degree, north positive
    std::int32_t longitude = 0;   // east positive
};

// Reads degrees written as decimal text (-72.7272, +18.180555, 42): a sign,
// digits, a point and decimals, rounded to millionths. 0, or -1 when the
// text is not such a number or lies beyond limit degrees either way.
int parse_degrees(std::string_view text, int limit, std::int32_t& value);

// Degrees with four decimals, rounded half away from zero: 41.7147, -72.7272.
std::string degrees_text(std::int32_t value);

// Whether text begins with a five-digit zip code (12345, 12345-6789).
bool has_zip_code(std::string_view text);

// The whole file for points that are sorted by zip code, each code once.
std::string zip_points_text(const std::vector<zip_point>& points);

// One open zip-point file: what a search needs to know of it, read once,
// and a stream. Where the host can map the file, searches read its view and
// need no stream; elsewhere searches on several threads may share it if
// each reads through a stream of its own (open_zip_points_stream).
struct zip_points {
    std::FILE* stream = nullptr;     // opened with the file
    const char* view = nullptr;      // the whole file, or null
    std::string path;
    long count = 0;                  // zip lines
    std::string block_keys;          // the zip code of every zip_point_block-th line, back to back
};

// What opening a zip-point file found.
enum class points_file {
    opened,
    none,     // there is no such file
    failed,   // it cannot be read or is not a zip-point file (the reason says)
};

// Opens a zip-point file (a program path, as the database's files are
// opened) and reads the zip code that begins each block.
points_file open_zip_points(const std::string& path, zip_points& points, std::string& reason);
void close_zip_points(zip_points& points);

// Another stream on the file of points, for a search on another thread;
// null when the file cannot be opened or is no longer the one that points
// describes. Closed with platform.close_stream.
std::FILE* open_zip_points_stream(const zip_points& points);

// What a zip code's lookup in the file found.
enum class point_result {
    found,
    not_found,   // the code is not in the file (or there is no file)
    failed,      // the file cannot be read or holds a damaged line
};

// The point of a zip code, taken from the first five characters of text
// (12345-6789 finds 12345), read from the view or through stream.
point_result find_zip_point(const zip_points& points, std::FILE* stream, std::string_view text,
                   zip_point& point);

// Hands every point of the file to visit in zip-code order until visit
// answers nonzero. 0 when all were visited, 1 when visit stopped the scan,
// -1 when the file cannot be read or holds a damaged line.
int scan_zip_points(const zip_points& points, std::FILE* stream,
                    int (*visit)(void* context, const zip_point& point), void* context);

// What a record's zip code tells of where the station is: the point of the
// zip code's first five digits, with four decimals, and its 6-character
// grid square; all empty when the code is not in the file.
struct zip_location {
    std::string latitude;
    std::string longitude;
    std::string gridsquare;
};

// The location for a record's zip field through stream (null: no file);
// empty unless found.
point_result locate_zip(const zip_points& points, std::FILE* stream, std::string_view zip_field,
               zip_location& location);
