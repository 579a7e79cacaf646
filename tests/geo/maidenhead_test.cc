// Maidenhead locators of known points, the squares that locators name, and
// that the two agree.
#include "maidenhead.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The cast cuts toward zero, so half a unit is added away from zero first. A product that comes
// out just under a whole number would otherwise lose a millionth. For -0.000001 the sum is -1.5,
// which is cut to -1.
constexpr std::int32_t degrees(double value)
{
    return static_cast<std::int32_t>(value * millionths_per_degree + (value < 0 ? -0.5 : 0.5));
}

// Returns a std::string so that EXPECT_EQ compares the text, not the addresses of two character
// arrays.
std::string locator_of(std::int32_t latitude, std::int32_t longitude)
{
    char locator[locator_size];
    maidenhead_locator(latitude, longitude, locator);
    return locator;
}

// Newington by hand: longitude -72.72726 + 180 is 107.27274, which holds 5 twenties (F), then 3
// twos (3), and the remaining 1.27274 times 12 is 15 and a bit (p). Latitude 41.714775 + 90 is
// 131.714775, giving 13 tens (N), 1, and 0.714775 times 24 is 17 and a bit (r).
TEST(Maidenhead, LocatorsOfKnownPoints)
{
    struct {
        const char* place;
        std::int32_t latitude, longitude;
        const char* locator;
    } cases[] = {
        {"Newington, Connecticut", degrees(41.714775), degrees(-72.727260), "FN31pr"},
        {"Greenwich", degrees(51.4778), degrees(-0.0015), "IO91xl"},
        {"Honolulu", degrees(21.3069), degrees(-157.8583), "BL11bh"},
        {"Sydney", degrees(-33.8688), degrees(151.2093), "QF56od"},
        {"Buenos Aires", degrees(-34.6037), degrees(-58.3816), "GF05tj"},
        {"the origin, in the squares north and east of it", 0, 0, "JJ00aa"},
        {"a millionth south and west of the origin", -1, -1, "II99xx"},
        {"a square's south-west corner", degrees(41), degrees(-72), "FN41aa"},
        {"a millionth inside the square to the south-west", degrees(41) - 1, degrees(-72) - 1,
         "FN30xx"},
        {"a subsquare's corner", degrees(41.5), degrees(-72.5), "FN31sm"},
        {"a millionth inside the subsquare to the south-west", degrees(41.5) - 1,
         degrees(-72.5) - 1, "FN31rl"},
        {"the south pole", degrees(-90), 0, "JA00aa"},
        {"the north pole, in the top row", degrees(90), 0, "JR09ax"},
        {"the north pole at 180 west", degrees(90), degrees(-180), "AR09ax"},
        {"past the north pole", degrees(95), 0, "JR09ax"},
        {"past the south pole", degrees(-91), degrees(179.999999), "RA90xa"},
        {"180 west", 0, degrees(-180), "AJ00aa"},
        {"180 east is 180 west", 0, degrees(180), "AJ00aa"},
        {"a millionth west of the antimeridian", 0, degrees(180) - 1, "RJ90xa"},
        {"190 east runs round to 170 west", 0, degrees(190), "AJ50aa"},
        {"190 west runs round to 170 east", degrees(-0.000001), degrees(-190), "RI59ax"},
    };
    // Latitude is held at the poles while longitude runs round: 95 north gives the same row as 90,
    // and 190 east becomes 170 west, which is 10 degrees from the edge and so digit 5.
    for (auto& c : cases)
        EXPECT_EQ(locator_of(c.latitude, c.longitude), c.locator) << c.place;
}

TEST(Maidenhead, ParsesLocatorsOfFourAndSixCharactersInAnyCase)
{
    struct {
        const char* text;
        const char* locator;
        // A square of four characters is 1 degree high and 2 wide, one of six a 24th of that each
        // way. In "FN31pr", p is 15 and r is 17, which gives the factors below.
        double south, west, north, east;
    } cases[] = {
        {"FN31", "FN31", 41, -74, 42, -72},
        {"fn31", "FN31", 41, -74, 42, -72},
        {"fn31PR", "FN31pr", 41 + 17.0 / 24, -74 + 15 * 2.0 / 24, 41 + 18.0 / 24, -74 + 16 * 2.0 / 24},
        {"AA00aa", "AA00aa", -90, -180, -90 + 1.0 / 24, -180 + 2.0 / 24},
        {"RR99xx", "RR99xx", 90 - 1.0 / 24, 180 - 2.0 / 24, 90, 180},
        {"JJ00", "JJ00", 0, 0, 1, 2},
    };
    for (auto& c : cases) {
        grid_square square;
        ASSERT_EQ(parse_locator(c.text, square), 0) << c.text;
        EXPECT_STREQ(square.locator, c.locator);
        EXPECT_EQ(square.length, static_cast<int>(std::string(c.text).size()));
        EXPECT_DOUBLE_EQ(square.south, c.south) << c.text;
        EXPECT_DOUBLE_EQ(square.west, c.west) << c.text;
        EXPECT_DOUBLE_EQ(square.north, c.north) << c.text;
        EXPECT_DOUBLE_EQ(square.east, c.east) << c.text;
    }
}

TEST(Maidenhead, RefusesMalformedLocators)
{
    const char* cases[] = {
        "", "F", "FN3", "FN31p", "FN31prx", "FN31pr00", "SN31", "FS31", "FNA1", "FN3a",
        "FN31yr", "FN31py", "FN31p1", " FN31", "FN31 ", "FN-1", "ÄN31",
    };
    for (const char* text : cases) {
        grid_square square;
        // A value no parse would give. It must still be there afterwards, which shows that a
        // refused text leaves the length alone.
        square.length = 99;
        EXPECT_EQ(parse_locator(text, square), -1) << text;
        EXPECT_EQ(square.length, 99) << text;
    }
}

// The square a point's locator names holds the point, its edges lie around
// it, and no neighbouring square holds it.
TEST(Maidenhead, EveryPointLiesInTheSquaresOfItsLocator)
{
    // The steps are not multiples of a square's size, so the points fall at many different places
    // inside their squares. Longitude stops short of 180, which is the same meridian as the
    // starting value.
    for (std::int32_t latitude = -degrees(90); latitude <= degrees(90); latitude += 1234567) {
        for (std::int32_t longitude = -degrees(180); longitude < degrees(180);
             longitude += 3456789) {
            std::string locator = locator_of(latitude, longitude);
            for (std::size_t length : {4u, 6u}) {
                grid_square square;
                ASSERT_EQ(parse_locator(locator.substr(0, length), square), 0) << locator;
                EXPECT_TRUE(square_holds(square, latitude, longitude)) << locator;
                double lat = static_cast<double>(latitude) / millionths_per_degree;
                double lon = static_cast<double>(longitude) / millionths_per_degree;
                // The tolerance is a thousandth of a millionth of a degree, enough for rounding in
                // the division but far below the spacing of the points.
                EXPECT_LE(square.south, lat + 1e-9) << locator;
                EXPECT_LE(square.west, lon + 1e-9) << locator;
                EXPECT_GT(square.north + (lat == 90 ? 1 : 0), lat - 1e-9) << locator;
                EXPECT_GT(square.east, lon - 1e-9) << locator;
                grid_square north;
                std::string next = locator.substr(0, length);
                // The last character counts northward, so adding one names the square above:
                // "FN31pr" gives "FN31ps". At the top of the range it goes one down instead, 9 to
                // 8 and x to w, so the neighbour is then the one to the south.
                next[length - 1] = static_cast<char>(next[length - 1] == '9' ? '8' : next[length - 1] + 1);
                if (next[length - 1] > 'x')
                    next[length - 1] = 'w';
                ASSERT_EQ(parse_locator(next, north), 0) << next;
                EXPECT_FALSE(square_holds(north, latitude, longitude)) << next;
            }
        }
    }
}

}  // namespace
