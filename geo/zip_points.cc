// The zip-point file: fixed-width lines, so that a search halves the table
// of block keys in memory, then reads one block and halves it.
#include "zip_points.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "text.h"

namespace {

constexpr char header_text[] = "#kav zip points 1 ";   // then the count in six digits
constexpr int header_text_length = sizeof header_text - 1;
constexpr int count_digits = 6;

// The number of digits at text[from, from + length), or -1 when one is no digit.
long digits_value(const char* text, int from, int length)
{
    long value = 0;
    for (int i = from; i < from + length; ++i)
        if (!is_digit(text[i]))
            return -1;
    std::from_chars(text + from, text + from + length, value);
    return value;
}

// Degrees as the file writes them: a sign, whole digits, a point, six decimals.
int parse_written_degrees(const char* text, int whole_digits, int limit, std::int32_t& value)
{
    if (text[0] != '+' && text[0] != '-')
        return -1;
    long whole = digits_value(text, 1, whole_digits);
    long decimals = digits_value(text, whole_digits + 2, 6);
    if (whole < 0 || decimals < 0 || text[whole_digits + 1] != '.')
        return -1;
    long total = whole * millionths_per_degree + decimals;
    if (total > static_cast<long>(limit) * millionths_per_degree)
        return -1;
    value = static_cast<std::int32_t>(text[0] == '-' ? -total : total);
    return 0;
}

// One zip line of the file: 0 and its point, or -1 when it is damaged.
int parse_zip_line(const char* line, zip_point& point)
{
    zip_point read;
    if (digits_value(line, 0, zip_code_length) < 0 || line[5] != ' ' || line[16] != ' ' ||
        line[zip_point_line_size - 1] != '\n')
        return -1;
    if (parse_written_degrees(line + 6, 2, 90, read.latitude) != 0 ||
        parse_written_degrees(line + 17, 3, 180, read.longitude) != 0)
        return -1;
    std::memcpy(read.zip, line, zip_code_length);
    point = read;
    return 0;
}

void write_degrees(std::string& text, std::int32_t value, int whole_digits)
{
    long magnitude = value < 0 ? -static_cast<long>(value) : value;
    char written[24];
    std::snprintf(written, sizeof written, "%c%0*ld.%06ld", value < 0 ? '-' : '+', whole_digits,
                  magnitude / millionths_per_degree, magnitude % millionths_per_degree);
    text += written;
}

// Reads count whole lines from line number first (the header is line 0).
int read_lines(std::FILE* stream, long first, long count, char* buffer)
{
    if (seek_stream(stream, first * zip_point_line_size) != 0)
        return -1;
    std::size_t size = static_cast<std::size_t>(count) * zip_point_line_size;
    return std::fread(buffer, 1, size, stream) == size ? 0 : -1;
}

// count zip lines from zip line number first (from 0): in the view where
// the file is mapped, else read through stream into buffer. Null when they
// cannot be read.
const char* zip_lines(const zip_points& points, std::FILE* stream, long first, long count,
                      char* buffer)
{
    if (points.view)
        return points.view + (first + 1) * zip_point_line_size;
    if (!stream || read_lines(stream, first + 1, count, buffer) != 0)
        return nullptr;
    return buffer;
}

// Reads the number of zip codes that the header of a stream tells of and
// the stream's size: 0 when they fit together, -1 when the header is not a
// zip-point header, -2 when the size does not fit it.
int read_header(std::FILE* stream, long& count, long& size)
{
    char line[zip_point_line_size];
    count = -1;
    size = -1;
    if (seek_stream(stream, 0) == 0 && std::fread(line, 1, sizeof line, stream) == sizeof line &&
        std::memcmp(line, header_text, header_text_length) == 0 &&
        line[zip_point_line_size - 1] == '\n') {
        count = digits_value(line, header_text_length, count_digits);
        for (int i = header_text_length + count_digits; i < zip_point_line_size - 1; ++i)
            if (line[i] != ' ')
                count = -1;
    }
    if (count < 0 || count > most_zip_points)
        return -1;
    if (std::fseek(stream, 0, SEEK_END) == 0)
        size = std::ftell(stream);
    return size == (count + 1) * zip_point_line_size ? 0 : -2;
}

}  // namespace

int parse_degrees(std::string_view text, int limit, std::int32_t& value)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long whole = 0;
    std::size_t whole_start = at;
    while (at < text.size() && is_digit(text[at])) {
        whole = whole * 10 + (text[at++] - '0');
        if (whole > limit)
            return -1;
    }
    if (at == whole_start)
        return -1;
    long decimals = 0;
    int decimal_digits = 0;
    bool round_up = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        for (; at < text.size() && is_digit(text[at]); ++at, ++decimal_digits) {
            if (decimal_digits < 6)
                decimals = decimals * 10 + (text[at] - '0');
            else if (decimal_digits == 6)
                round_up = text[at] >= '5';
        }
    }
    if (at != text.size())
        return -1;
    for (int i = decimal_digits; i < 6; ++i)
        decimals *= 10;
    long total = whole * millionths_per_degree + decimals + (round_up ? 1 : 0);
    if (total > static_cast<long>(limit) * millionths_per_degree)
        return -1;
    value = static_cast<std::int32_t>(negative ? -total : total);
    return 0;
}

std::string degrees_text(std::int32_t value)
{
    long magnitude = value < 0 ? -static_cast<long>(value) : value;
    long ten_thousandths = (magnitude + 50) / 100;
    char text[24];
    std::snprintf(text, sizeof text, "%s%ld.%04ld", value < 0 && ten_thousandths > 0 ? "-" : "",
                  ten_thousandths / 10000, ten_thousandths % 10000);
    return text;
}

bool has_zip_code(std::string_view text)
{
    if (text.size() < zip_code_length)
        return false;
    for (int i = 0; i < zip_code_length; ++i)
        if (!is_digit(text[static_cast<std::size_t>(i)]))
            return false;
    return true;
}

std::string zip_points_text(const std::vector<zip_point>& points)
{
    std::string text;
    text.reserve((points.size() + 1) * zip_point_line_size);
    char header[64];
    std::snprintf(header, sizeof header, "%s%0*ld", header_text, count_digits,
                  static_cast<long>(points.size()));
    text += header;
    text.append(zip_point_line_size - 1 - text.size(), ' ');
    text += '\n';
    for (const zip_point& point : points) {
        text.append(point.zip, zip_code_length);
        text += ' ';
        write_degrees(text, point.latitude, 2);
        text += ' ';
        write_degrees(text, point.longitude, 3);
        text += '\n';
    }
    return text;
}

points_file open_zip_points(const std::string& path, zip_points& points, std::string& reason)
{
    close_zip_points(points);
    errno = 0;
    std::FILE* stream = platform.open_stream(path.c_str(), "rb");
    if (!stream) {
        int code = last_error();
        if (code == ENOENT)
            return points_file::none;
        reason = "cannot read " + path + ": " + error_text(code);
        return points_file::failed;
    }
    zip_points opened;
    opened.stream = stream;
    opened.path = path;
    long count = 0;
    long size = 0;
    int header = read_header(stream, count, size);
    if (header == -1) {
        reason = path + " is not a zip-point file";
        platform.close_stream(stream);
        return points_file::failed;
    }
    if (header == -2) {
        reason = path + " is damaged: its header tells of " + std::to_string(count) +
                 " zip codes, which take " + std::to_string((count + 1) * zip_point_line_size) +
                 " bytes, but it has " + std::to_string(size);
        platform.close_stream(stream);
        return points_file::failed;
    }
    opened.count = count;
    // Where the host can, searches read the file as a view of the page cache
    // that every thread shares, with no read of their own.
    int handle = platform.open_handle(path.c_str());
    if (handle >= 0) {
        opened.view = map_view(handle, static_cast<std::uint64_t>(size));
        platform.close_handle(handle);
    }
    char buffer[zip_point_line_size];
    // The keys must rise from block to block for the search to halve them.
    for (long first = 0; first < count; first += zip_point_block) {
        zip_point point;
        const char* line = zip_lines(opened, stream, first, 1, buffer);
        if (!line || parse_zip_line(line, point) != 0 ||
            (!opened.block_keys.empty() &&
             opened.block_keys.compare(opened.block_keys.size() - zip_code_length,
                                       zip_code_length, point.zip) >= 0)) {
            reason = path + " is damaged at line " + std::to_string(first + 2);
            close_zip_points(opened);
            return points_file::failed;
        }
        opened.block_keys.append(point.zip, zip_code_length);
    }
    points = std::move(opened);
    return points_file::opened;
}

void close_zip_points(zip_points& points)
{
    if (points.stream)
        platform.close_stream(points.stream);
    if (points.view)
        unmap_view(points.view);
    points = {};
}

std::FILE* open_zip_points_stream(const zip_points& points)
{
    if (points.path.empty())
        return nullptr;
    std::FILE* stream = platform.open_stream(points.path.c_str(), "rb");
    if (!stream)
        return nullptr;
    long count = 0;
    long size = 0;
    char line[zip_point_line_size];
    bool same = read_header(stream, count, size) == 0 && count == points.count;
    // A file renamed over this one in the meantime is a different file: its
    // count differs, or the code that begins one of the blocks compared.
    constexpr long lines_apart = zip_point_block * 64;
    for (long first = 0; same && first < points.count; first += lines_apart) {
        same = read_lines(stream, first + 1, 1, line) == 0 &&
               std::string_view(line, zip_code_length) ==
                   std::string_view(points.block_keys).substr(
                       static_cast<std::size_t>(first / zip_point_block) * zip_code_length,
                       zip_code_length);
    }
    if (!same) {
        platform.close_stream(stream);
        return nullptr;
    }
    return stream;
}

point_result find_zip_point(const zip_points& points, std::FILE* stream, std::string_view text,
                            zip_point& point)
{
    if ((!stream && !points.view) || !has_zip_code(text))
        return point_result::not_found;
    std::string_view zip = text.substr(0, zip_code_length);
    std::string_view keys = points.block_keys;
    // Invariant: the code, if present, lies in a block from low to high - 1;
    // every block before low begins at or before it.
    long low = 0;
    long high = static_cast<long>(keys.size() / zip_code_length);
    while (low < high) {
        long middle = low + (high - low) / 2;
        if (keys.substr(static_cast<std::size_t>(middle) * zip_code_length, zip_code_length) <= zip)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return point_result::not_found;   // before the first code
    long first = (low - 1) * zip_point_block;
    long lines = std::min<long>(zip_point_block, points.count - first);
    char buffer[zip_point_block * zip_point_line_size];
    const char* block = zip_lines(points, stream, first, lines, buffer);
    if (!block)
        return point_result::failed;
    long bottom = 0;
    long top = lines;
    while (bottom < top) {
        long middle = bottom + (top - bottom) / 2;
        std::string_view code(block + middle * zip_point_line_size, zip_code_length);
        if (code == zip)
            return parse_zip_line(block + middle * zip_point_line_size, point) == 0
                       ? point_result::found
                       : point_result::failed;
        if (code < zip)
            bottom = middle + 1;
        else
            top = middle;
    }
    return point_result::not_found;
}

int scan_zip_points(const zip_points& points, std::FILE* stream,
                    int (*visit)(void* context, const zip_point& point), void* context)
{
    if (!stream && !points.view)
        return 0;
    char buffer[zip_point_block * zip_point_line_size];
    for (long first = 0; first < points.count; first += zip_point_block) {
        long lines = std::min<long>(zip_point_block, points.count - first);
        const char* block = zip_lines(points, stream, first, lines, buffer);
        if (!block)
            return -1;
        for (long i = 0; i < lines; ++i) {
            zip_point point;
            if (parse_zip_line(block + i * zip_point_line_size, point) != 0)
                return -1;
            if (visit(context, point) != 0)
                return 1;
        }
    }
    return 0;
}

point_result locate_zip(const zip_points& points, std::FILE* stream, std::string_view zip_field,
                        zip_location& location)
{
    location = {};
    zip_point point;
    point_result found = find_zip_point(points, stream, zip_field, point);
    if (found != point_result::found)
        return found;
    char locator[locator_size];
    maidenhead_locator(point.latitude, point.longitude, locator);
    location.latitude = degrees_text(point.latitude);
    location.longitude = degrees_text(point.longitude);
    location.gridsquare = locator;
    return point_result::found;
}
