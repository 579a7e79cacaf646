// The gazetteer reader: the header line names the columns; every other
// line gives one zip code its point.
#include "gazetteer.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "text_lines.h"

namespace {

constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr std::size_t shown_room = 40;   // of a bad field quoted in a message

enum gazetteer_column { zip_column = 0, latitude_column, longitude_column, gazetteer_columns };
constexpr const char* column_names[gazetteer_columns] = {"GEOID", "INTPTLAT", "INTPTLONG"};

// A field as a message shows it: cut, and control characters as '?'.
std::string shown(std::string_view text)
{
    std::string result(text.substr(0, shown_room));
    for (char& c : result)
        if (static_cast<unsigned char>(c) < ' ' || c == 127)
            c = '?';
    if (text.size() > shown_room)
        result += "...";
    return result;
}

std::vector<std::string_view> split_tabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t begin = 0;;) {
        std::size_t end = line.find('\t', begin);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(begin));
            return fields;
        }
        fields.push_back(line.substr(begin, end - begin));
        begin = end + 1;
    }
}

// The three columns' numbers from the header line: 0, or -1 with the reason.
int find_columns(std::string_view header, std::size_t columns[gazetteer_columns],
                 std::string& reason)
{
    std::vector<std::string_view> names = split_tabs(header);
    for (int c = 0; c < gazetteer_columns; ++c) {
        columns[c] = names.size();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!same_any_case(trimmed(names[i]), column_names[c]))
                continue;
            if (columns[c] != names.size()) {
                reason = std::string("the header line names the column ") + column_names[c] + " twice";
                return -1;
            }
            columns[c] = i;
        }
        if (columns[c] == names.size()) {
            reason = std::string("the header line has no column ") + column_names[c] +
                     " (the columns GEOID, INTPTLAT and INTPTLONG are needed)";
            return -1;
        }
    }
    return 0;
}

// One zip line: 0 and its point, or -1 with the reason.
int read_point(std::string_view line, const std::size_t columns[gazetteer_columns],
               zip_point& point, std::string& reason)
{
    std::vector<std::string_view> fields = split_tabs(line);
    for (int c = 0; c < gazetteer_columns; ++c)
        if (columns[c] >= fields.size()) {
            reason = std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                     ", too few for the column " + column_names[c] + " (field " +
                     std::to_string(columns[c] + 1) + ")";
            return -1;
        }
    std::string_view zip = trimmed(fields[columns[zip_column]]);
    if (zip.size() != zip_code_length || !has_zip_code(zip)) {
        reason = "zip code '" + shown(zip) + "' is not five digits";
        return -1;
    }
    std::string_view latitude = trimmed(fields[columns[latitude_column]]);
    if (parse_degrees(latitude, 90, point.latitude) != 0) {
        reason = "latitude '" + shown(latitude) + "' is not a number of degrees from -90 to 90";
        return -1;
    }
    std::string_view longitude = trimmed(fields[columns[longitude_column]]);
    if (parse_degrees(longitude, 180, point.longitude) != 0) {
        reason = "longitude '" + shown(longitude) + "' is not a number of degrees from -180 to 180";
        return -1;
    }
    std::memcpy(point.zip, zip.data(), zip_code_length);
    point.zip[zip_code_length] = '\0';
    return 0;
}

}  // namespace

int read_gazetteer(const std::string& name, const std::string& text, std::vector<zip_point>& points,
                   std::string& reason)
{
    points.clear();
    std::string_view rest(text);
    if (!rest.empty() && rest.back() == ctrl_z)
        rest.remove_suffix(1);
    if (rest.substr(0, 3) == byte_order_mark)
        rest.remove_prefix(3);
    // Zip codes are five digits, so a table of every code gives the line
    // that named it first and, read in order, the points sorted.
    std::vector<long> line_of(most_zip_points, 0);
    std::vector<zip_point> by_code(most_zip_points);
    std::size_t columns[gazetteer_columns] = {};
    bool have_header = false;
    long number = 0;
    while (!rest.empty()) {
        ++number;
        std::string_view line = take_line(rest);
        if (trimmed(line).empty())
            continue;
        std::string why;
        if (!have_header) {
            if (find_columns(line, columns, why) != 0) {
                reason = name + ":" + std::to_string(number) + ": " + why;
                return -1;
            }
            have_header = true;
            continue;
        }
        zip_point point;
        if (read_point(line, columns, point, why) != 0) {
            reason = name + ":" + std::to_string(number) + ": " + why;
            return -1;
        }
        long code = std::atol(point.zip);
        if (line_of[static_cast<std::size_t>(code)] != 0) {
            reason = name + ":" + std::to_string(number) + ": zip code " + point.zip +
                     " again (first on line " + std::to_string(line_of[static_cast<std::size_t>(code)]) +
                     ")";
            return -1;
        }
        line_of[static_cast<std::size_t>(code)] = number;
        by_code[static_cast<std::size_t>(code)] = point;
    }
    if (!have_header) {
        reason = name + ": no header line (the columns GEOID, INTPTLAT and INTPTLONG are needed)";
        return -1;
    }
    for (std::size_t code = 0; code < by_code.size(); ++code)
        if (line_of[code] != 0)
            points.push_back(by_code[code]);
    if (points.empty()) {
        reason = name + ": no zip codes";
        return -1;
    }
    return 0;
}
