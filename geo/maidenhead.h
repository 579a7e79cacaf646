// Maidenhead locators: the world cut into 18 x 18 fields (20 degrees of
// longitude by 10 of latitude, letters A to R), each field into 10 x 10
// squares (2 degrees by 1, digits), each square into 24 x 24 subsquares
// (5 minutes by 2.5, letters a to x). A locator names longitude before
// latitude at each level: FN31pr. Degrees are kept as whole millionths, so
// that a point on a square's edge falls in one square only, on every host.
#pragma once

#include <cstdint>
#include <string_view>

constexpr std::int32_t millionths_per_degree = 1000000;
constexpr int locator_size = 7;   // six characters and a NUL

// The 6-character locator of a point (latitude and longitude in millionths
// of a degree), fields in capitals and subsquares in small letters. Each
// square holds its west and south edges. Longitude runs round the globe, so
// 180 east is 180 west (field A); latitudes beyond the poles count as the
// pole, and a pole lies in the squares next to it (90 north in row R9x).
void maidenhead_locator(std::int32_t latitude, std::int32_t longitude, char locator[locator_size]);

// A square named by a 4- or 6-character locator, and its edges in degrees
// (south and west inside it, north and east beyond it, except the north
// edge of the top row, which is the pole).
struct grid_square {
    char locator[locator_size] = {};   // in the written form: FN31 or FN31pr
    int length = 0;                    // 4 or 6
    double south = 0, west = 0, north = 0, east = 0;
};

// Reads a locator of 4 or 6 characters in any case (fn31PR). 0, or -1 when
// the text is no such locator; square is then unchanged.
int parse_locator(std::string_view text, grid_square& square);

// Whether a point lies in the square: the point's locator begins with the
// square's, so that a point lies in exactly one square of each size.
bool square_holds(const grid_square& square, std::int32_t latitude, std::int32_t longitude);
