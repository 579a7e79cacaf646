// Place: the home of a record (its entity, state and zip code's point)
// and the contact's own fields that say the station worked elsewhere.
#include "place.h"

#include <cmath>
#include <cstdio>

#include "adif_entities.h"
#include "country_file.h"
#include "database/record.h"
#include "fill.h"
#include "maidenhead.h"
#include "portable.h"
#include "text.h"

namespace {

constexpr double earth_kilometres = 6371.0;
constexpr double pi = 3.14159265358979323846;

double kilometres_between(double latitude1, double longitude1, double latitude2, double longitude2)
{
    double radians = pi / 180;
    double dlat = (latitude2 - latitude1) * radians;
    double dlon = (longitude2 - longitude1) * radians;
    double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
               std::cos(latitude1 * radians) * std::cos(latitude2 * radians) * std::sin(dlon / 2) *
                   std::sin(dlon / 2);
    return 2 * earth_kilometres * std::asin(std::sqrt(a < 1 ? a : 1));
}

double degrees_of(std::int32_t millionths) { return millionths / double(millionths_per_degree); }

std::string entity_words(int number)
{
    const char* name = adif_entity_name(number);
    return std::string(name ? name : "entity") + " (" + std::to_string(number) + ")";
}

std::string kilometres_text(double kilometres)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f km", kilometres);
    return text;
}

}  // namespace

int read_adif_location(std::string_view text, bool latitude, std::int32_t& millionths)
{
    // XDDD MM.MMM: a direction, three digits of degrees, minutes with three decimals.
    text = trimmed(text);
    if (text.size() != 11 || text[4] != ' ' || text[7] != '.')
        return -1;
    char direction = upper_char(text[0]);
    bool negative = direction == (latitude ? 'S' : 'W');
    if (!negative && direction != (latitude ? 'N' : 'E'))
        return -1;
    for (int i : {1, 2, 3, 5, 6, 8, 9, 10})
        if (!is_digit(text[i]))
            return -1;
    auto digit = [&](int i) { return static_cast<long long>(text[i] - '0'); };
    long long degrees = digit(1) * 100 + digit(2) * 10 + digit(3);
    long long thousandths = (digit(5) * 10 + digit(6)) * 1000 + digit(8) * 100 + digit(9) * 10 + digit(10);
    if (thousandths >= 60000 || degrees > (latitude ? 90 : 180))
        return -1;
    long long value = degrees * millionths_per_degree + (thousandths * 1000 + 30) / 60;
    if (value > (latitude ? 90LL : 180LL) * millionths_per_degree)
        return -1;
    millionths = static_cast<std::int32_t>(negative ? -value : value);
    return 0;
}

int home_of_record(char* const fields[], callbook& book, record_home& home)
{
    home = {};
    home.entity = entity_of_state(fields[state]);
    const dxcc_entity* entity = find_entity(home.entity);
    if (entity && entity->state_is_subdivision)
        home.state = fields[state];
    if (has_zip_code(fields[zip])) {
        home.zip = fields[zip];
        lookup_result found = book.find_point(book, fields[zip], home.point);
        if (found == lookup_result::failed)
            return -1;
        home.has_point = found == lookup_result::found;
    }
    return 0;
}

int entity_of_country(std::string_view country, const country_table* table)
{
    int number = adif_entity_number(country);
    if (number < 0 || !table)
        return number;
    for (const country_entity& entity : table->entities)
        if (entity.adif == number)
            return number;
    return -1;
}

bool logs_other_entity(const adif_piece& contact, int number, const country_table* table)
{
    int dxcc = contact_number(contact, "DXCC");
    if (dxcc >= 0 && dxcc != number)
        return true;
    std::string_view country = contact_value(contact, "COUNTRY");
    if (country.empty())
        return false;
    const char* name = adif_entity_name(number);
    if (name && same_any_case(country, name))
        return false;
    int named = entity_of_country(country, table);
    return named >= 0 && named != number;
}

std::string logged_elsewhere(const adif_piece& contact, const record_home& home,
                             const country_table* table)
{
    if (home.entity != 0) {
        int dxcc = contact_number(contact, "DXCC");
        if (dxcc >= 0 && dxcc != home.entity)
            return "DXCC " + std::to_string(dxcc) + " logged; the record's address is in " +
                   entity_words(home.entity);
        std::string_view country = contact_value(contact, "COUNTRY");
        int named = country.empty() ? -1 : entity_of_country(country, table);
        if (named >= 0 && named != home.entity)
            return "COUNTRY " + std::string(country) + " logged; the record's address is in " +
                   entity_words(home.entity);
    }
    std::string_view state = contact_value(contact, "STATE");
    if (!home.state.empty() && !state.empty() && !same_any_case(state, home.state))
        return "STATE " + std::string(state) + " logged; the record's address is in " + home.state;
    if (!home.has_point)
        return "";
    double latitude = degrees_of(home.point.latitude);
    double longitude = degrees_of(home.point.longitude);
    char locator[locator_size];
    maidenhead_locator(home.point.latitude, home.point.longitude, locator);
    std::string where = " from the record's zip code " + home.zip + " (" + locator + ")";
    std::string_view grid = contact_value(contact, "GRIDSQUARE");
    grid_square square;
    if (!grid.empty() && parse_locator(grid, square) == 0) {
        // From the point to the nearest place in the square.
        double nearest_latitude = latitude < square.south ? square.south
                                  : latitude > square.north ? square.north : latitude;
        double nearest_longitude = longitude < square.west ? square.west
                                   : longitude > square.east ? square.east : longitude;
        double kilometres = kilometres_between(latitude, longitude, nearest_latitude, nearest_longitude);
        if (kilometres > elsewhere_kilometres)
            return "GRIDSQUARE " + std::string(grid) + " logged, " + kilometres_text(kilometres) + where;
    }
    std::int32_t logged_latitude = 0;
    std::int32_t logged_longitude = 0;
    std::string_view lat = contact_value(contact, "LAT");
    std::string_view lon = contact_value(contact, "LON");
    if (read_adif_location(lat, true, logged_latitude) == 0 &&
        read_adif_location(lon, false, logged_longitude) == 0) {
        double kilometres = kilometres_between(latitude, longitude, degrees_of(logged_latitude),
                                               degrees_of(logged_longitude));
        if (kilometres > elsewhere_kilometres)
            return "LAT/LON " + std::string(lat) + " " + std::string(lon) + " logged, " +
                   kilometres_text(kilometres) + where;
    }
    return "";
}
