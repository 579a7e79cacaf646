// Maidenhead locators: whole-number arithmetic on millionths of a degree,
// measured from the south pole and from 180 west.
#include "maidenhead.h"

#include "text.h"

namespace {

constexpr std::int64_t full_circle = std::int64_t{360} * millionths_per_degree;
constexpr std::int64_t pole_to_pole = std::int64_t{180} * millionths_per_degree;

// The number of a locator letter from 'A', any case; -1 past last.
int letter_number(char c, char last)
{
    c = upper_char(c);
    return c >= 'A' && c <= last ? c - 'A' : -1;
}

}  // namespace

void maidenhead_locator(std::int32_t latitude, std::int32_t longitude, char locator[locator_size])
{
    std::int64_t east = (std::int64_t{longitude} + 180 * millionths_per_degree) % full_circle;
    if (east < 0)
        east += full_circle;
    std::int64_t north = std::int64_t{latitude} + 90 * millionths_per_degree;
    if (north < 0)
        north = 0;
    if (north >= pole_to_pole)
        north = pole_to_pole - 1;   // the north pole: the top row holds it
    locator[0] = static_cast<char>('A' + east / (20 * millionths_per_degree));
    locator[1] = static_cast<char>('A' + north / (10 * millionths_per_degree));
    locator[2] = static_cast<char>('0' + east % (20 * millionths_per_degree) / (2 * millionths_per_degree));
    locator[3] = static_cast<char>('0' + north % (10 * millionths_per_degree) / millionths_per_degree);
    // 24 subsquares of a square's 2 degrees of longitude and its 1 of latitude.
    locator[4] = static_cast<char>('a' + east % (2 * millionths_per_degree) * 12 / millionths_per_degree);
    locator[5] = static_cast<char>('a' + north % millionths_per_degree * 24 / millionths_per_degree);
    locator[6] = '\0';
}

int parse_locator(std::string_view text, grid_square& square)
{
    if (text.size() != 4 && text.size() != 6)
        return -1;
    int field_east = letter_number(text[0], 'R');
    int field_north = letter_number(text[1], 'R');
    if (field_east < 0 || field_north < 0)
        return -1;
    if (!is_digit(text[2]) || !is_digit(text[3]))
        return -1;
    grid_square result;
    result.length = static_cast<int>(text.size());
    result.west = field_east * 20 + (text[2] - '0') * 2 - 180;
    result.south = field_north * 10 + (text[3] - '0') - 90;
    result.east = result.west + 2;
    result.north = result.south + 1;
    result.locator[0] = upper_char(text[0]);
    result.locator[1] = upper_char(text[1]);
    result.locator[2] = text[2];
    result.locator[3] = text[3];
    if (text.size() == 6) {
        int sub_east = letter_number(text[4], 'X');
        int sub_north = letter_number(text[5], 'X');
        if (sub_east < 0 || sub_north < 0)
            return -1;
        result.west += sub_east * 2.0 / 24;
        result.east = result.west + 2.0 / 24;
        result.south += sub_north * 1.0 / 24;
        result.north = result.south + 1.0 / 24;
        result.locator[4] = lower_char(text[4]);
        result.locator[5] = lower_char(text[5]);
    }
    square = result;
    return 0;
}

bool square_holds(const grid_square& square, std::int32_t latitude, std::int32_t longitude)
{
    if (square.length != 4 && square.length != 6)
        return false;
    char locator[locator_size];
    maidenhead_locator(latitude, longitude, locator);
    for (int i = 0; i < square.length; ++i)
        if (locator[i] != square.locator[i])
            return false;
    return true;
}
