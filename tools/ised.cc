// The Canadian certificate import: the list is read whole (inflated out of
// the zip archive in memory when it is one), its header checked against the
// published names, and every line of 18 fields made into a record line for
// the compiler. Lines of another length and callsigns that do not fit are
// passed over and named in the summary; a list that ends inside a line is
// refused as cut short.
#include "ised.h"

#if KAV_ZIP_ARCHIVES
#include <archive.h>
#include <archive_entry.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "command.h"
#include "platform/platform.h"
#include "text.h"
#include "text_lines.h"
#include "uls.h"

const char* const ised_header[ised_fields] = {
    "callsign",    "first_name", "surname",   "address_line", "city",        "prov_cd",
    "postal_code", "qual_a",     "qual_b",    "qual_c",       "qual_d",      "qual_e",
    "club_name",   "club_name_2", "club_address", "club_city", "club_prov_cd", "club_postal_code",
};

namespace {

// The positions of the fields read.
enum ised_field {
    call_field = 0, first_name_field, surname_field, address_field, city_field, province_field,
    postal_field, qual_a_field, qual_b_field, qual_c_field, qual_d_field, qual_e_field,
    club_name_field, club_name_2_field, club_address_field, club_city_field, club_province_field,
    club_postal_field,
};

constexpr std::size_t inflate_block = 1 << 16;
constexpr std::size_t shown_callsign_room = 12;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string number_text(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A qualification field holds its own letter when the qualification is held.
bool holds(std::string_view field, char letter)
{
    field = trimmed(field);
    return field.size() == 1 && upper_char(field[0]) == letter;
}

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

// The fields of a line: the number found; the first ised_fields are kept.
int split_fields(std::string_view line, std::string_view fields[ised_fields])
{
    int count = 0;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = line.find(';', begin);
        if (count < ised_fields)
            fields[count] = line.substr(begin, end == std::string_view::npos ? end : end - begin);
        ++count;
        if (end == std::string_view::npos)
            return count;
        begin = end + 1;
    }
}

// The province: two characters, or none.
std::string province(std::string_view text)
{
    std::string code = uls_text(text, 8);
    return code.size() == 2 ? code : std::string();
}

// The list in a folder, its name in any case.
std::string find_in_folder(const std::string& folder)
{
    std::filesystem::path exact = std::filesystem::path(folder) / ised_member;
    std::error_code error;
    if (std::filesystem::exists(exact, error))
        return exact.string();
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        if (same_any_case(it->path().filename().string(), ised_member))
            return it->path().string();
    return exact.string();
}

bool is_zip(std::string_view data)
{
    return data.size() >= 4 && data.substr(0, 2) == "PK" &&
           ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6) ||
            (data[2] == 7 && data[3] == 8));
}

#if KAV_ZIP_ARCHIVES
std::string archive_failure(archive* zip)
{
    const char* text = archive_error_string(zip);
    return text && *text ? text : "damaged archive";
}

// Inflates the list out of the archive held in data: 0, or -1 with the
// reason. The archive's own check of the member tells a damaged or cut one.
int inflate_list(const std::string& data, const std::string& source, std::string& text,
                 std::string& reason)
{
    const std::string failed = std::string("cannot read ") + ised_member + " from " + source + ": ";
    archive* zip = archive_read_new();
    if (!zip) {
        reason = failed + error_text(ENOMEM);
        return -1;
    }
    struct closer {
        archive* zip;
        ~closer() { archive_read_free(zip); }
    } close{zip};
    archive_read_support_format_zip(zip);
    if (archive_read_open_memory(zip, data.data(), data.size()) != ARCHIVE_OK) {
        reason = failed + archive_failure(zip);
        return -1;
    }
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(zip, &entry);
        if (r == ARCHIVE_EOF) {
            reason = source + " holds no " + ised_member;
            return -1;
        }
        if (r < ARCHIVE_WARN) {
            reason = failed + archive_failure(zip);
            return -1;
        }
        const char* path = archive_entry_pathname(entry);
        std::string_view base = path ? path : "";
        std::size_t slash = base.find_last_of('/');
        if (slash != std::string_view::npos)
            base.remove_prefix(slash + 1);
        if (archive_entry_filetype(entry) == AE_IFREG && same_any_case(base, ised_member))
            break;
        if (archive_read_data_skip(zip) < ARCHIVE_WARN) {
            reason = "cannot read " + std::string(base) + " from " + source + ": " +
                     archive_failure(zip);
            return -1;
        }
    }
    text.clear();
    char block[inflate_block];
    for (;;) {
        la_ssize_t n = archive_read_data(zip, block, sizeof block);
        if (n < 0) {
            reason = failed + archive_failure(zip);
            return -1;
        }
        if (n == 0)
            return 0;
        text.append(block, static_cast<std::size_t>(n));
    }
}
#endif

// The list's text out of source: 0, or -1 with the reason.
int read_list(const std::string& source, std::string& text, std::string& shown, std::string& reason)
{
    std::error_code error;
    std::string path = std::filesystem::is_directory(source, error) ? find_in_folder(source) : source;
    std::string data;
    if (read_input_file(path, data, reason) != 0)
        return -1;
    shown = path == "-" ? std::string("standard input") : path;
    if (!is_zip(data)) {
        text.swap(data);
        return 0;
    }
    shown = std::string(ised_member) + " in " + shown;
#if KAV_ZIP_ARCHIVES
    return inflate_list(data, path, text, reason);
#else
    reason = "cannot read " + path + ": this kavbuild reads no zip archives; unpack " +
             ised_member + " from it and name that";
    return -1;
#endif
}

// 0 when the header names the published fields in their order (in any
// case, blanks around them allowed), else -1 with the reason.
int check_header(std::string_view line, const std::string& shown, std::string& reason)
{
    std::string_view fields[ised_fields];
    int count = split_fields(line, fields);
    if (count != ised_fields) {
        reason = shown + ":1: the header has " + number_text(count) + " fields, not the " +
                 number_text(ised_fields) + " of the published list";
        return -1;
    }
    for (int i = 0; i < ised_fields; ++i)
        if (!same_any_case(trimmed(fields[i]), ised_header[i])) {
            reason = shown + ":1: the header is not that of the published list: field " +
                     number_text(i + 1) + " is '" + std::string(fields[i]) + "', not '" +
                     ised_header[i] + "'";
            return -1;
        }
    return 0;
}

void note_skipped(ised_counts& counts, long line, std::string_view callsign, std::string why)
{
    if (counts.skipped.size() < ised_skipped_named)
        counts.skipped.push_back({line, uls_text(callsign, shown_callsign_room), std::move(why)});
}

}  // namespace

char ised_class(const ised_qualifications& held)
{
    // Rows: Basic, Honours, Advanced, none; columns: no Morse, 5, 12 wpm.
    constexpr char letters[4][3] = {
        {'B', 'C', 'F'}, {'H', 'I', 'J'}, {'D', 'K', 'L'}, {0, 'M', 'O'},
    };
    int level = held.advanced ? 2 : held.honours ? 1 : held.basic ? 0 : 3;
    int morse = held.morse_12 ? 2 : held.morse_5 ? 1 : 0;
    return letters[level][morse];
}

std::string ised_postal_code(std::string_view text)
{
    std::string cleaned = uls_text(text, 16);
    std::string code;
    for (char c : cleaned)
        if (c != ' ' && c != '-')
            code += c;
    if (code.size() == 6) {
        bool official = true;
        for (std::size_t i = 0; i < 6; ++i)
            official = official && (i % 2 == 0 ? is_upper_letter(code[i]) : is_digit(code[i]));
        if (official)
            return code.substr(0, 3) + ' ' + code.substr(3);
    }
    return uls_text(cleaned, ised_postal_room);
}

std::string ised_record_line(const std::string_view f[ised_fields], bool& club)
{
    char stored[stored_size];
    if (stored_form(uls_text(f[call_field], 16), stored) != 0)
        return {};
    ised_qualifications held;
    held.basic = holds(f[qual_a_field], 'A');
    held.morse_5 = holds(f[qual_b_field], 'B');
    held.morse_12 = holds(f[qual_c_field], 'C');
    held.advanced = holds(f[qual_d_field], 'D');
    held.honours = holds(f[qual_e_field], 'E');
    char class_letter = ised_class(held);

    std::string name = uls_text(std::string(f[club_name_field]) + ' ' + std::string(f[club_name_2_field]),
                                ised_club_room);
    club = !name.empty();
    // A club's own address, where it has one; else its trustee's.
    bool own_address = club && !(trimmed(f[club_address_field]).empty() &&
                                 trimmed(f[club_city_field]).empty() &&
                                 trimmed(f[club_province_field]).empty() &&
                                 trimmed(f[club_postal_field]).empty());
    int address = own_address ? club_address_field : address_field;

    std::string line(stored, stored_size);
    line.reserve(max_line_length);
    line += ',';
    if (club) {
        // The club's name in the last-name place and no first name, so
        // that it is listed as a club; its trustee in the field that only
        // the raw layout shows.
        line += name;
        line += ",,,,,,";
        line += uls_text(std::string(f[first_name_field]) + ' ' + std::string(f[surname_field]),
                         ised_trustee_room);
    } else {
        line += uls_text(f[surname_field], ised_name_room);
        line += ",,";
        line += uls_text(f[first_name_field], ised_name_room);
        line += ",,,,";
    }
    line += ',';
    line += uls_text(f[address], ised_street_room);
    line += ',';
    line += uls_text(f[address + 1], ised_city_room);
    line += ',';
    line += province(f[address + 2]);
    line += ',';
    line += ised_postal_code(f[address + 3]);
    line += ',';
    if (class_letter)
        line += class_letter;
    line += ",,";
    return line;
}

int read_ised(const std::string& source, record_set& set, ised_counts& counts, std::string& reason)
{
    std::string text;
    if (read_list(source, text, counts.shown, reason) != 0)
        return -1;
    std::string_view rest(text);
    if (rest.substr(0, byte_order_mark.size()) == byte_order_mark)
        rest.remove_prefix(byte_order_mark.size());
    if (rest.empty()) {
        reason = counts.shown + " is empty";
        return -1;
    }
    // Every line of the list ends in its line end: one that does not was
    // cut short, and the certificates after it are missing.
    if (rest.back() != '\n') {
        reason = counts.shown + " is cut short: its last line has no line end";
        return -1;
    }
    if (check_header(take_line(rest), counts.shown, reason) != 0)
        return -1;

    std::size_t lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
    set.text.reserve(set.text.size() + rest.size());
    set.records.reserve(set.records.size() + lines);
    std::string_view fields[ised_fields];
    long number = 1;
    while (!rest.empty()) {
        ++number;
        std::string_view line = take_line(rest);
        if (line.empty())
            continue;
        ++counts.lines;
        int count = split_fields(line, fields);
        if (count != ised_fields) {
            ++counts.other_fields;
            note_skipped(counts, number, line.substr(0, line.find(';')), number_text(count) + " fields");
            continue;
        }
        bool club = false;
        std::string record = ised_record_line(fields, club);
        if (record.empty()) {
            ++counts.bad_callsign;
            note_skipped(counts, number, fields[call_field], "callsign does not fit");
            continue;
        }
        std::string why;
        if (add_record_line(set, record, why) != 0) {
            reason = counts.shown + ":" + number_text(number) + ": " + why;
            return -1;
        }
        ++counts.certificates;
        counts.clubs += club;
    }
    return 0;
}

std::string ised_summary(const ised_counts& counts, const std::string& package)
{
    std::string text = "Certificates written: " + number_text(counts.certificates) + " each to " +
                       data_file_name(package, callsign_type) + ", " +
                       data_file_name(package, name_type) + ", " +
                       data_file_name(package, state_type) + " and " +
                       data_file_name(package, zip_type) + " (clubs among them: " +
                       number_text(counts.clubs) + ")\n";
    text += std::string("Lines skipped in ") + ised_member + ":";
    if (counts.other_fields == 0 && counts.bad_callsign == 0)
        return text + " none\n";
    if (counts.other_fields)
        text += " " + number_text(counts.other_fields) + " with other than " +
                number_text(ised_fields) + " fields";
    if (counts.bad_callsign)
        text += std::string(counts.other_fields ? "," : "") + " " + number_text(counts.bad_callsign) +
                " callsign does not fit";
    text += "\n";
    for (const ised_skipped_line& s : counts.skipped)
        text += "  line " + number_text(s.line) + " (" +
                (s.callsign.empty() ? std::string("no callsign") : s.callsign) + "): " + s.why + "\n";
    return text;
}
