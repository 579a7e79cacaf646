// The Canadian certificate import: the list's header is checked against the
// published names, and every line of 18 fields is made into a record line
// for the compiler. The list is cut into pieces of whole lines as it is
// read (inflated out of the zip archive in memory when it is one), and each
// piece is made into records on a thread of its own while the next is read;
// the pieces are then joined in order. Lines of another length and
// callsigns that do not fit are passed over and named in the summary; a
// list that ends inside a line is refused as cut short.
#include "ised.h"

#if KAV_ZIP_ARCHIVES
#include <archive.h>
#include <archive_entry.h>
#endif

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "command.h"
#include "database/record.h"
#include "jobs.h"
#include "licence_input.h"
#include "pieces.h"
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
// A piece is about a sixty-fourth of the list, within these bounds: small
// enough that the last one, made after the list is read, is soon done.
constexpr std::size_t pieces_wanted = 64;
constexpr std::size_t least_piece = 64u << 10;
constexpr std::size_t most_piece = 4u << 20;
constexpr std::size_t unknown_size_piece = 1u << 20;
constexpr std::size_t shown_callsign_room = 12;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Appends a field cleaned as uls_text cleans it. Nearly every field is
// plain ASCII, which is cleaned here without a copy of its own; any other
// goes through the fold.
void append_text(std::string& line, std::string_view text, std::size_t room)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            line += uls_text(text, room);
            return;
        }
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    std::size_t start = line.size();
    std::size_t i = begin;
    for (; i < end && line.size() - start < room; ++i) {
        char c = text[i];
        line += c == ',' ? ';' : blank(c) ? ' ' : upper_char(c);
    }
    // A text cut short loses the blanks and separators it now ends with.
    if (i < end)
        while (line.size() > start && (line.back() == ' ' || line.back() == ';'))
            line.pop_back();
}

// Two fields joined by a blank, cleaned as one.
void append_joined(std::string& line, std::string_view a, std::string_view b, std::size_t room)
{
    if (trimmed(b).empty())
        return append_text(line, a, room);
    if (trimmed(a).empty())
        return append_text(line, b, room);
    std::string both;
    both.reserve(a.size() + 1 + b.size());
    both.append(a).append(1, ' ').append(b);
    append_text(line, both, room);
}

// A qualification field holds its own letter when the qualification is held.
bool holds(std::string_view field, char letter)
{
    field = trimmed(field);
    return field.size() == 1 && upper_char(field[0]) == letter;
}

// The fields of a line: the number found; the first ised_fields are kept.
int split_certificate(std::string_view line, std::string_view fields[ised_fields])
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

// A stray ; inside a text (an address written "12 Main St; Apt 4") splits
// it and pushes every later field one place on. Such a line is mended as
// the licence files are: every reading of it with one or two strays, each
// between two texts, is scored by its fields of fixed form (and names and
// cities without digits), and the best that fails none wins, the stray read as a blank; where the best readings
// disagree on a field, it is left empty.
constexpr int ised_most_strays = 2;
constexpr int ised_text_fields[] = {first_name_field, surname_field, address_field, city_field,
                                    club_name_field, club_name_2_field, club_address_field,
                                    club_city_field};

// 1 for a field that holds a value of its form, -1 for one that holds
// another, 0 for an empty one.
int fixed_form(std::string_view text, bool holds)
{
    text = trimmed(text);
    return text.empty() ? 0 : holds ? 1 : -1;
}

bool province_form(std::string_view text)
{
    text = trimmed(text);
    return text.size() == 2 && is_letter(text[0]) && is_letter(text[1]);
}

bool postal_form(std::string_view text)
{
    int length = 0;
    for (char c : trimmed(text)) {
        if (c == ' ' || c == '-')
            continue;
        if (length >= 6 || !(length % 2 == 0 ? is_letter(c) : is_digit(c)))
            return false;
        ++length;
    }
    return length == 6;
}

bool callsign_form(std::string_view text)
{
    text = trimmed(text);
    return text.size() >= 3 && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_letter(c) || is_digit(c); }) &&
           std::any_of(text.begin(), text.end(), is_digit);
}

// Names and cities hold no digits, which tells them from a street split
// by the stray; an empty text or one of letters scores nothing.
int no_digits(std::string_view text) { return std::any_of(text.begin(), text.end(), is_digit) ? -1 : 0; }

// The score of a reading, and whether a field of fixed form holds another.
int certificate_score(const std::string_view f[ised_fields], bool& fails)
{
    int checks[] = {
        no_digits(f[first_name_field]),
        no_digits(f[surname_field]),
        no_digits(f[city_field]),
        no_digits(f[club_city_field]),
        fixed_form(f[call_field], callsign_form(f[call_field])),
        fixed_form(f[province_field], province_form(f[province_field])),
        fixed_form(f[postal_field], postal_form(f[postal_field])),
        fixed_form(f[club_province_field], province_form(f[club_province_field])),
        fixed_form(f[club_postal_field], postal_form(f[club_postal_field])),
        fixed_form(f[qual_a_field], holds(f[qual_a_field], 'A')),
        fixed_form(f[qual_b_field], holds(f[qual_b_field], 'B')),
        fixed_form(f[qual_c_field], holds(f[qual_c_field], 'C')),
        fixed_form(f[qual_d_field], holds(f[qual_d_field], 'D')),
        fixed_form(f[qual_e_field], holds(f[qual_e_field], 'E')),
    };
    int score = 0;
    fails = false;
    for (int c : checks) {
        score += c;
        fails = fails || c < 0;
    }
    return score;
}

// The fields of a reading whose strays stand inside the fields named (in
// order): such a field is its raw piece and the next, joined by a blank.
// false when a stray does not stand between two texts.
bool certificate_reading(const std::string_view* raw, const int* strays, int stray_count,
                         std::string_view f[ised_fields], std::string joined[ised_most_strays])
{
    int shift = 0, k = 0;
    for (int p = 0; p < ised_fields; ++p) {
        int first = p + shift;
        int inside = 0;
        while (k + inside < stray_count && strays[k + inside] == p)
            ++inside;
        if (inside == 0) {
            f[p] = raw[first];
            continue;
        }
        std::string& text = joined[k];
        text.assign(trimmed(raw[first]));
        for (int j = 1; j <= inside; ++j) {
            std::string_view next = trimmed(raw[first + j]);
            if (text.empty() || next.empty())
                return false;
            text.append(1, ' ').append(next);
        }
        f[p] = text;
        shift += inside;
        k += inside;
    }
    return true;
}

// Mends a line of one or two fields too many into fields, which then refer
// to mended: 1 when one reading is best, 2 when the best disagree and the
// fields in doubt were left empty (named in doubtful), 0 when no reading
// holds. doubt tells which fields were left empty.
int mend_certificate(std::string_view line, std::string_view fields[ised_fields],
                     std::string mended[ised_fields], bool doubt[ised_fields], std::string& doubtful)
{
    constexpr int most = ised_fields + ised_most_strays;
    std::string_view raw[most];
    int count = 0;
    for (std::size_t begin = 0;;) {
        std::size_t end = line.find(';', begin);
        if (count == most)
            return 0;
        raw[count++] = line.substr(begin, end == std::string_view::npos ? end : end - begin);
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    const int stray_count = count - ised_fields;
    if (stray_count < 1 || stray_count > ised_most_strays)
        return 0;
    constexpr int texts = static_cast<int>(std::size(ised_text_fields));
    int best = -1000;
    int winners = 0;
    bool differs[ised_fields] = {};
    std::string first[ised_fields];
    std::string_view tried[ised_fields];
    std::string tried_joined[ised_most_strays];
    for (int a = 0; a < texts; ++a)
        for (int b = stray_count == 1 ? texts - 1 : a; b < texts; ++b) {
            int strays[ised_most_strays] = {ised_text_fields[a], ised_text_fields[b]};
            if (!certificate_reading(raw, strays, stray_count, tried, tried_joined))
                continue;
            bool fails = false;
            int score = certificate_score(tried, fails);
            if (fails || score < best)
                continue;
            if (score > best) {
                best = score;
                winners = 0;
                std::fill(std::begin(differs), std::end(differs), false);
            }
            if (winners++ == 0) {
                for (int p = 0; p < ised_fields; ++p)
                    first[p].assign(tried[p]);
                continue;
            }
            for (int p = 0; p < ised_fields; ++p)
                differs[p] = differs[p] || trimmed(tried[p]) != trimmed(first[p]);
        }
    if (winners == 0)
        return 0;
    doubtful.clear();
    for (int p = 0; p < ised_fields; ++p) {
        doubt[p] = differs[p];
        if (differs[p]) {
            mended[p].clear();
            doubtful += (doubtful.empty() ? "" : ", ") + std::string(ised_header[p]);
        } else {
            mended[p].swap(first[p]);
        }
        fields[p] = mended[p];
    }
    return doubtful.empty() ? 1 : 2;
}

// The province: two characters, or none.
void append_province(std::string& line, std::string_view text)
{
    std::size_t start = line.size();
    append_text(line, text, 8);
    if (line.size() - start != 2)
        line.resize(start);
}

// Appends a postal code in its official form where it has one (see
// ised_postal_code).
void append_postal_code(std::string& line, std::string_view text)
{
    std::size_t start = line.size();
    append_text(line, text, 16);
    char code[6];
    int length = 0;
    bool official = true;
    for (std::size_t i = start; i < line.size() && official; ++i) {
        char c = line[i];
        if (c == ' ' || c == '-')
            continue;
        official = length < 6 && (length % 2 == 0 ? is_upper(c) : is_digit(c));
        if (official)
            code[length++] = c;
    }
    if (official && length == 6) {
        line.resize(start);
        line.append(code, 3).append(1, ' ').append(code + 3, 3);
    } else if (line.size() - start > ised_postal_room) {
        std::string cleaned = line.substr(start);
        line.resize(start);
        append_text(line, cleaned, ised_postal_room);
    }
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

// 0 when the header names the published fields in their order (in any
// case, blanks around them allowed), else -1 with the reason.
int check_header(std::string_view line, const std::string& shown, std::string& reason)
{
    std::string_view fields[ised_fields];
    int count = split_certificate(line, fields);
    if (count != ised_fields) {
        reason = shown + ":1: the header has " + std::to_string(count) + " fields, not the " +
                 std::to_string(ised_fields) + " of the published list";
        return -1;
    }
    for (int i = 0; i < ised_fields; ++i)
        if (!same_any_case(trimmed(fields[i]), ised_header[i])) {
            reason = shown + ":1: the header is not that of the published list: field " +
                     std::to_string(i + 1) + " is '" + std::string(fields[i]) + "', not '" +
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
    // The highest level held (3: Morse alone), and the faster Morse
    // qualification held.
    int level = held.advanced ? 2 : held.honours ? 1 : held.basic ? 0 : 3;
    int wpm = held.morse_12 ? 12 : held.morse_5 ? 5 : 0;
    return canadian_class_letter(level, wpm);
}

std::string ised_postal_code(std::string_view text)
{
    std::string code;
    append_postal_code(code, text);
    return code;
}

bool ised_record_line(const std::string_view f[ised_fields], std::string& line, bool& club)
{
    line.clear();
    append_text(line, f[call_field], 16);
    char stored[stored_size];
    if (stored_form(line, stored) != 0)
        return false;
    ised_qualifications held;
    held.basic = holds(f[qual_a_field], 'A');
    held.morse_5 = holds(f[qual_b_field], 'B');
    held.morse_12 = holds(f[qual_c_field], 'C');
    held.advanced = holds(f[qual_d_field], 'D');
    held.honours = holds(f[qual_e_field], 'E');
    char class_letter = ised_class(held);

    line.assign(stored, stored_size);
    line += ',';
    append_joined(line, f[club_name_field], f[club_name_2_field], ised_club_room);
    club = line.size() > stored_size + 1;
    // A club's own address, where it has one; else its trustee's.
    bool own_address = club && !(trimmed(f[club_address_field]).empty() &&
                                 trimmed(f[club_city_field]).empty() &&
                                 trimmed(f[club_province_field]).empty() &&
                                 trimmed(f[club_postal_field]).empty());
    int address = own_address ? club_address_field : address_field;
    if (club) {
        // The club's name in the last-name place and no first name, so
        // that it is listed as a club; its trustee in the field that only
        // the raw layout shows.
        line += ",,,,,,";
        append_joined(line, f[first_name_field], f[surname_field], ised_trustee_room);
    } else {
        append_text(line, f[surname_field], ised_name_room);
        line += ",,";
        append_text(line, f[first_name_field], ised_name_room);
        line += ",,,,";
    }
    line += ',';
    append_text(line, f[address], ised_street_room);
    line += ',';
    append_text(line, f[address + 1], ised_city_room);
    line += ',';
    append_province(line, f[address + 2]);
    line += ',';
    append_postal_code(line, f[address + 3]);
    line += ',';
    if (class_letter)
        line += class_letter;
    line += ",,";
    return true;
}

namespace {

// A run of whole lines of the list and the records made from it. Its
// counts number the lines from 1 at its own start.
struct list_piece : record_piece {
    ised_counts counts;
};

void read_piece(list_piece& piece)
{
    std::string_view rest = piece.text;
    piece.line_feeds = static_cast<long>(std::count(rest.begin(), rest.end(), '\n'));
    piece.set.text.reserve(rest.size());
    piece.set.records.reserve(static_cast<std::size_t>(piece.line_feeds));
    ised_counts& counts = piece.counts;
    std::string_view fields[ised_fields];
    std::string mended[ised_fields];
    bool doubt[ised_fields] = {};
    std::string doubtful;
    std::string record;
    record.reserve(line_size);
    long number = 0;
    while (!rest.empty()) {
        ++number;
        std::string_view line = take_line(rest);
        if (line.empty())
            continue;
        ++counts.lines;
        int count = split_certificate(line, fields);
        int mend = 0;
        if (count != ised_fields && (mend = mend_certificate(line, fields, mended, doubt, doubtful)) == 0) {
            ++counts.other_fields;
            note_skipped(counts, number, line.substr(0, line.find(';')), std::to_string(count) + " fields");
            continue;
        }
        if (mend == 1) {
            ++counts.mended;
        } else if (mend == 2) {
            ++counts.in_doubt;
            for (int p = 0; p < ised_fields; ++p)
                counts.doubt_by_field[p] += doubt[p];
            counts.left_empty.push_back({number, uls_text(fields[call_field], shown_callsign_room), doubtful});
        }
        bool club = false;
        if (!ised_record_line(fields, record, club)) {
            ++counts.bad_callsign;
            note_skipped(counts, number, fields[call_field], "callsign does not fit");
            continue;
        }
        if (add_record_line(piece.set, record, piece.reason) != 0) {
            piece.refused_line = number;
            return;
        }
        ++counts.certificates;
        counts.clubs += club;
    }
}

// Takes the list as it is read, block by block: checks its header, then
// cuts the rest into pieces of whole lines and starts each on a thread.
struct list_reader {
    std::string shown;
    std::size_t piece_size = unknown_size_piece;
    std::string whole;                // the list, when it is read at once
    std::string pending;              // inflated, from taken on not yet in a piece
    std::size_t taken = 0;
    bool at_start = true;             // the header not yet taken
    std::vector<std::unique_ptr<list_piece>> pieces;
    job_threads threads;
    ~list_reader()
    {
        for (std::thread& thread : threads.threads)
            if (thread.joinable())
                thread.join();
    }
};

void start_piece(list_reader& reader, std::string_view lines, bool copy)
{
    auto piece = std::make_unique<list_piece>();
    if (copy) {
        piece->own.assign(lines);
        piece->text = piece->own;
    } else {
        piece->text = lines;
    }
    list_piece* p = piece.get();
    reader.pieces.push_back(std::move(piece));
    start_job(reader.threads, [p] { read_piece(*p); });
}

// Takes the header off the front of text: 1 taken, 0 when the text holds
// no whole line yet, -1 with the reason when the list is empty, cut short
// or its header is not the published one.
int take_header(list_reader& reader, std::string_view& text, bool last, std::string& reason)
{
    std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos && !last)
        return 0;
    std::size_t skip = text.substr(0, byte_order_mark.size()) == byte_order_mark
                           ? byte_order_mark.size() : 0;
    if (text.size() == skip) {
        reason = reader.shown + " is empty";
        return -1;
    }
    if (feed == std::string_view::npos) {
        reason = reader.shown + " is cut short: its last line has no line end";
        return -1;
    }
    std::string_view header = text.substr(skip, feed - skip);
    if (!header.empty() && header.back() == '\r')
        header.remove_suffix(1);
    if (check_header(header, reader.shown, reason) != 0)
        return -1;
    text.remove_prefix(feed + 1);
    reader.at_start = false;
    return 1;
}

// Starts a piece for every piece's worth of whole lines at the front of
// text, and for all of it when it is the last (copies of the lines, or
// views of text when it outlives the pieces): the bytes taken, or -1 with
// the reason when the last line has no line end.
long cut_pieces(list_reader& reader, std::string_view text, bool last, bool copy, std::string& reason)
{
    // Every line of the list ends in its line end: one that does not was
    // cut short, and the certificates after it are missing.
    if (last && !text.empty() && text.back() != '\n') {
        reason = reader.shown + " is cut short: its last line has no line end";
        return -1;
    }
    return static_cast<long>(cut_whole_lines(
        text, reader.piece_size, last,
        [&reader, copy](std::string_view lines) { start_piece(reader, lines, copy); }));
}

#if KAV_ZIP_ARCHIVES
// A block of the list as it is inflated: 0, or -1 with the reason.
int take_block(list_reader& reader, std::string_view block, bool last, std::string& reason)
{
    if (reader.taken > 0) {
        reader.pending.erase(0, reader.taken);
        reader.taken = 0;
    }
    reader.pending.append(block);
    std::string_view text(reader.pending);
    if (reader.at_start) {
        int r = take_header(reader, text, last, reason);
        if (r <= 0)
            return r;
        reader.taken = reader.pending.size() - text.size();
    }
    long cut = cut_pieces(reader, text, last, true, reason);
    if (cut < 0)
        return -1;
    reader.taken += static_cast<std::size_t>(cut);
    return 0;
}
#endif

// The whole list, read at once: its pieces are views of it.
int take_whole(list_reader& reader, std::string& data, std::string& reason)
{
    reader.whole.swap(data);
    std::string_view text(reader.whole);
    int r = take_header(reader, text, true, reason);
    if (r < 0)
        return -1;
    return cut_pieces(reader, text, true, false, reason) < 0 ? -1 : 0;
}

std::size_t piece_size_for(long long size)
{
    if (size <= 0)
        return unknown_size_piece;
    return std::clamp(static_cast<std::size_t>(size) / pieces_wanted, least_piece, most_piece);
}

#if KAV_ZIP_ARCHIVES
// Inflates the member at which the archive stands into the reader: 0, or
// -1 with the reason, which begins with failed where the archive fails.
int inflate_member(archive* zip, list_reader& reader, const std::string& failed, std::string& reason)
{
    char block[inflate_block];
    for (;;) {
        la_ssize_t n = archive_read_data(zip, block, sizeof block);
        if (n < 0) {
            reason = failed + archive_failure(zip);
            return -1;
        }
        if (take_block(reader, std::string_view(block, static_cast<std::size_t>(n)), n == 0, reason) != 0)
            return -1;
        if (n == 0)
            return 0;
    }
}

// Inflates the list out of the archive held in data into the reader: 0, or
// -1 with the reason. The archive's own check of the member tells a
// damaged or cut one.
int inflate_list(const std::string& data, const std::string& source, list_reader& reader,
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
    // Every member is looked at, those after the list too: a second list
    // leaves in doubt which one is meant, and an archive cut short after
    // the list is a download that did not end.
    std::string list_path;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(zip, &entry);
        if (r == ARCHIVE_EOF) {
            if (!list_path.empty())
                return 0;
            reason = source + " holds no " + ised_member;
            return -1;
        }
        if (r < ARCHIVE_WARN) {
            reason = failed + archive_failure(zip);
            return -1;
        }
        const char* path = archive_entry_pathname(entry);
        std::string_view base = entry_base_name(entry);
        if (archive_entry_filetype(entry) == AE_IFREG && same_any_case(base, ised_member)) {
            if (!list_path.empty()) {
                reason = source + " holds " + ised_member + " twice (" + list_path + " and " +
                         (path ? path : "") + "); which one to read is not certain";
                return -1;
            }
            list_path = path ? path : "";
            if (archive_entry_size_is_set(entry))
                reader.piece_size = piece_size_for(archive_entry_size(entry));
            if (inflate_member(zip, reader, failed, reason) != 0)
                return -1;
            continue;
        }
        if (archive_read_data_skip(zip) < ARCHIVE_WARN) {
            reason = "cannot read " + std::string(base) + " from " + source + ": " +
                     archive_failure(zip);
            return -1;
        }
    }
}
#endif

// Reads the list of source into the reader: 0, or -1 with the reason.
int read_list(const std::string& source, list_reader& reader, std::string& reason)
{
    std::error_code error;
    std::string path = std::filesystem::is_directory(source, error) ? find_in_folder(source) : source;
    std::string data;
    if (read_input_file(path, data, reason) != 0)
        return -1;
    reader.shown = path == "-" ? std::string("standard input") : path;
    if (!is_zip(data)) {
        reader.piece_size = piece_size_for(static_cast<long long>(data.size()));
        return take_whole(reader, data, reason);
    }
    reader.shown = std::string(ised_member) + " in " + reader.shown;
#if KAV_ZIP_ARCHIVES
    return inflate_list(data, path, reader, reason);
#else
    reason = "cannot read " + path + ": this kavbuild reads no zip archives; unpack " +
             ised_member + " from it and name that";
    return -1;
#endif
}

// Joins the pieces' records and counts, in order, into set and counts: 0,
// or -1 with the reason. The pieces are checked and counted first; then
// their text and records are copied to their places.
int join_pieces(const list_reader& reader, record_set& set, ised_counts& counts, std::string& reason)
{
    std::vector<const record_set*> parts;
    std::size_t text = set.text.size(), records = set.records.size();
    long before = 1;   // the header's line
    for (std::size_t i = 0; i < reader.pieces.size(); ++i) {
        const list_piece& piece = *reader.pieces[i];
        if (piece.refused_line > 0) {
            reason = reader.shown + ":" + std::to_string(before + piece.refused_line) + ": " + piece.reason;
            return -1;
        }
        // As for the records of one input, their text stays within the
        // reach of an index.
        if (text + piece.set.text.size() + 2 * (records + piece.set.records.size()) >
            static_cast<std::size_t>(max_block_offset)) {
            reason = "the records pass 2147483647 bytes, more than an index can reach";
            return -1;
        }
        parts.push_back(&piece.set);
        text += piece.set.text.size();
        records += piece.set.records.size();
        const ised_counts& part = piece.counts;
        counts.lines += part.lines;
        counts.certificates += part.certificates;
        counts.clubs += part.clubs;
        counts.other_fields += part.other_fields;
        counts.bad_callsign += part.bad_callsign;
        counts.mended += part.mended;
        counts.in_doubt += part.in_doubt;
        for (int p = 0; p < ised_fields; ++p)
            counts.doubt_by_field[p] += part.doubt_by_field[p];
        for (const ised_skipped_line& doubtful : part.left_empty) {
            counts.left_empty.push_back(doubtful);
            counts.left_empty.back().line += before;
        }
        for (const ised_skipped_line& skipped : part.skipped)
            if (counts.skipped.size() < ised_skipped_named) {
                counts.skipped.push_back(skipped);
                counts.skipped.back().line += before;
            }
        before += piece.line_feeds;
    }
    copy_in_order(set, parts);
    return 0;
}

}  // namespace

int read_ised(const std::string& source, record_set& set, ised_counts& counts, std::string& reason)
{
    list_reader reader;
    int r = read_list(source, reader, reason);
    counts.shown = reader.shown;
    join_jobs(reader.threads);
    if (r != 0)
        return -1;
    return join_pieces(reader, set, counts, reason);
}

std::string ised_summary(const ised_counts& counts, const std::string& package)
{
    std::string text = "Certificates written: " + std::to_string(counts.certificates) + " each to " +
                       data_file_name(package, callsign_type) + ", " +
                       data_file_name(package, name_type) + ", " +
                       data_file_name(package, state_type) + " and " +
                       data_file_name(package, zip_type) + " (clubs among them: " +
                       std::to_string(counts.clubs) + ")\n";
    if (counts.mended || counts.in_doubt) {
        text += std::string("Lines with a stray ; in ") + ised_member + ": " +
                std::to_string(counts.mended) + " mended, " + std::to_string(counts.in_doubt) +
                " written without the fields in doubt";
        std::string by_field;
        for (int p = 0; p < ised_fields; ++p)
            if (counts.doubt_by_field[p])
                by_field += (by_field.empty() ? "" : ", ") + std::string(ised_header[p]) + " " +
                            std::to_string(counts.doubt_by_field[p]);
        text += by_field.empty() ? "\n" : " (" + by_field + ")\n";
        for (const ised_skipped_line& s : counts.left_empty)
            text += "  line " + std::to_string(s.line) + " (" +
                    (s.callsign.empty() ? std::string("no callsign") : s.callsign) +
                    "): written without " + s.why + "\n";
    }
    text += std::string("Lines skipped in ") + ised_member + ":";
    if (counts.other_fields == 0 && counts.bad_callsign == 0)
        return text + " none\n";
    if (counts.other_fields)
        text += " " + std::to_string(counts.other_fields) + " with other than " +
                std::to_string(ised_fields) + " fields";
    if (counts.bad_callsign)
        text += std::string(counts.other_fields ? "," : "") + " " + std::to_string(counts.bad_callsign) +
                " callsign does not fit";
    text += "\n";
    for (const ised_skipped_line& s : counts.skipped)
        text += "  line " + std::to_string(s.line) + " (" +
                (s.callsign.empty() ? std::string("no callsign") : s.callsign) + "): " + s.why + "\n";
    return text;
}
