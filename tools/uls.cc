// The licence-file import: HD.dat is read first and keeps every active
// amateur licence; EN.dat and AM.dat then fill in the licensee and the
// operator class of those licences only, found by identifier in a sorted
// table. Each file is read once, in large blocks, line by line.
#include "uls.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr std::size_t read_block = 4u << 20;
constexpr int max_uls_fields = 20;        // the highest position read, EN's PO box
constexpr int hd_fields = 9;
constexpr int en_fields = 20;
constexpr int am_fields = 17;
constexpr long progress_lines = 4096;     // lines between looks at the clock
constexpr std::uint32_t no_entity = 0xffffffffu;

// One active licence of HD.dat and what the other files add to it.
struct licence {
    std::uint64_t identifier = 0;
    std::uint32_t order = 0;              // line of HD.dat among the licences kept
    std::uint32_t granted = 0;            // yyyymmdd, 0 when unknown: the newest wins
    char stored[stored_size] = {};
    char grant_date[5] = {};              // YYDDD or empty (NUL first)
    char expiry_date[5] = {};
    std::uint32_t entity = no_entity;     // offset of the licensee's fields in entities
    std::uint16_t entity_length = 0;
    bool amateur = false;                 // an AM line was found
    char operator_class = 0;
    char previous_class = 0;
    char previous[uls_previous_room] = {};
    bool dropped = false;                 // an older licence of a callsign held anew
};

struct uls_state {
    std::vector<licence> licences;        // sorted by identifier once HD.dat is read
    std::string entities;                 // licensee fields 1 to 4 and 8 to 11, comma-joined
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string number_text(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

// Reads a file in large blocks and hands it out line by line, a CR before
// the line feed removed.
struct line_reader {
    std::ifstream in;
    std::string path;
    std::vector<char> buffer;
    std::size_t begin = 0, end = 0;
    long long consumed = 0;               // bytes handed out as lines
    long long size = 0;
    bool ended = false;
};

int open_reader(line_reader& reader, const std::string& path, std::string& reason)
{
    reader.path = path;
    reader.in.open(path, std::ios::binary);
    if (!reader.in.is_open()) {
        reason = "cannot read " + path + ": " + error_text(last_error());
        return -1;
    }
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    reader.size = error ? 0 : static_cast<long long>(size);
    reader.buffer.resize(read_block);
    return 0;
}

// 1 and the next line, 0 at the end of the file, -1 on a read error.
int next_line(line_reader& reader, std::string_view& line)
{
    for (;;) {
        const char* start = reader.buffer.data() + reader.begin;
        const void* feed = std::memchr(start, '\n', reader.end - reader.begin);
        if (feed || (reader.ended && reader.begin < reader.end)) {
            std::size_t length = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start)
                                      : reader.end - reader.begin;
            std::size_t taken = feed ? length + 1 : length;
            reader.begin += taken;
            reader.consumed += static_cast<long long>(taken);
            if (length > 0 && start[length - 1] == '\r')
                --length;
            line = std::string_view(start, length);
            return 1;
        }
        if (reader.ended)
            return 0;
        // Keep the part line and fill the rest of the buffer behind it.
        std::size_t kept = reader.end - reader.begin;
        std::memmove(reader.buffer.data(), reader.buffer.data() + reader.begin, kept);
        reader.begin = 0;
        reader.end = kept;
        if (kept == reader.buffer.size())
            reader.buffer.resize(reader.buffer.size() * 2);
        reader.in.read(reader.buffer.data() + kept,
                       static_cast<std::streamsize>(reader.buffer.size() - kept));
        reader.end += static_cast<std::size_t>(reader.in.gcount());
        if (reader.in.bad())
            return -1;
        if (reader.in.eof())
            reader.ended = true;
    }
}

// The fields of a line (position 1 is fields[0]); the number found, at most
// max_uls_fields.
int split_line(std::string_view line, std::string_view fields[max_uls_fields])
{
    int count = 0;
    std::size_t begin = 0;
    while (count < max_uls_fields) {
        std::size_t bar = line.find('|', begin);
        if (bar == std::string_view::npos) {
            fields[count++] = line.substr(begin);
            break;
        }
        fields[count++] = line.substr(begin, bar - begin);
        begin = bar + 1;
    }
    return count;
}

int parse_identifier(std::string_view text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 19)
        return -1;
    value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return -1;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return 0;
}

// mm/dd/yyyy as yyyymmdd and day of the year; -1 when it is not a date.
int parse_date(std::string_view text, int& year, int& day_of_year, std::uint32_t& sortable)
{
    if (text.size() != 10 || text[2] != '/' || text[5] != '/')
        return -1;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!is_digit(text[static_cast<std::size_t>(i)]))
            return -1;
    auto number = [&](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = 0; i < digits; ++i)
            n = n * 10 + (text[at + i] - '0');
        return n;
    };
    int month = number(0, 2), day = number(3, 2);
    year = number(6, 4);
    constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1)
        return -1;
    int length = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > length)
        return -1;
    day_of_year = day;
    for (int m = 1; m < month; ++m)
        day_of_year += lengths[m - 1] + (m == 2 && leap ? 1 : 0);
    sortable = static_cast<std::uint32_t>(year * 10000 + month * 100 + day);
    return 0;
}

void put_date(std::string_view text, char date[5], std::uint32_t* sortable)
{
    std::string form = uls_date(text);
    std::memset(date, 0, 5);
    if (form.size() == 5)
        std::memcpy(date, form.data(), 5);
    if (sortable) {
        int year = 0, day = 0;
        std::uint32_t value = 0;
        *sortable = parse_date(text, year, day, value) == 0 ? value : 0;
    }
}

std::string date_text(const char date[5])
{
    return date[0] ? std::string(date, 5) : std::string();
}

// Finds name in folder, also written in another case (en.dat for EN.dat).
std::string find_input(const std::string& folder, const std::string& name)
{
    std::filesystem::path exact = std::filesystem::path(folder) / name;
    std::error_code error;
    if (std::filesystem::exists(exact, error))
        return exact.string();
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string candidate = it->path().filename().string();
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = upper(candidate[i]) == upper(name[i]);
        if (same)
            return it->path().string();
    }
    return exact.string();
}

licence* find_licence(uls_state& uls, std::uint64_t identifier)
{
    auto it = std::lower_bound(uls.licences.begin(), uls.licences.end(), identifier,
                               [](const licence& l, std::uint64_t id) { return l.identifier < id; });
    return it != uls.licences.end() && it->identifier == identifier ? &*it : nullptr;
}

bool later_grant(const licence& a, const licence& b)
{
    if (a.granted != b.granted)
        return a.granted > b.granted;
    return a.identifier > b.identifier;
}

int read_headers(line_reader& reader, uls_state& uls, uls_counts& counts, progress_line* progress)
{
    std::string_view line;
    std::string_view fields[max_uls_fields];
    int r;
    while ((r = next_line(reader, line)) == 1) {
        if (++counts.hd_lines % progress_lines == 0 && progress)
            show_progress(*progress, "Reading HD.dat", reader.consumed, reader.size, counts.hd_lines,
                          "lines");
        int n = split_line(line, fields);
        licence l;
        if (n < hd_fields) {
            ++counts.hd_short;
        } else if (fields[0] != "HD") {
            ++counts.hd_other_type;
        } else if (parse_identifier(fields[1], l.identifier) != 0) {
            ++counts.hd_no_identifier;
        } else if (fields[6] != "HA" && fields[6] != "HV") {
            ++counts.hd_not_amateur;
        } else if (fields[5] != "A") {
            ++counts.hd_not_active;
        } else if (stored_form(uls_text(fields[4], 16), l.stored) != 0) {
            ++counts.hd_bad_callsign;
        } else {
            put_date(fields[7], l.grant_date, &l.granted);
            put_date(fields[8], l.expiry_date, nullptr);
            l.order = static_cast<std::uint32_t>(uls.licences.size());
            uls.licences.push_back(l);
        }
    }
    if (r < 0)
        return -1;

    // One licence per identifier: the first line of it counts.
    std::stable_sort(uls.licences.begin(), uls.licences.end(),
                     [](const licence& a, const licence& b) { return a.identifier < b.identifier; });
    auto last = std::unique(uls.licences.begin(), uls.licences.end(),
                            [](const licence& a, const licence& b) { return a.identifier == b.identifier; });
    counts.hd_repeated = static_cast<long>(uls.licences.end() - last);
    uls.licences.erase(last, uls.licences.end());

    // One active licence per callsign: the newest grant holds it.
    std::vector<std::uint32_t> by_call(uls.licences.size());
    for (std::size_t i = 0; i < by_call.size(); ++i)
        by_call[i] = static_cast<std::uint32_t>(i);
    std::sort(by_call.begin(), by_call.end(), [&](std::uint32_t x, std::uint32_t y) {
        const licence& a = uls.licences[x];
        const licence& b = uls.licences[y];
        if (int c = std::memcmp(a.stored, b.stored, stored_size))
            return c < 0;
        return later_grant(a, b);
    });
    for (std::size_t i = 1; i < by_call.size(); ++i)
        if (std::memcmp(uls.licences[by_call[i]].stored, uls.licences[by_call[i - 1]].stored,
                        stored_size) == 0) {
            uls.licences[by_call[i]].dropped = true;
            ++counts.hd_older_callsign;
        }
    return 0;
}

int read_entities(line_reader& reader, uls_state& uls, uls_counts& counts, progress_line* progress)
{
    std::string_view line;
    std::string_view fields[max_uls_fields];
    int r;
    while ((r = next_line(reader, line)) == 1) {
        if (++counts.en_lines % progress_lines == 0 && progress)
            show_progress(*progress, "Reading EN.dat", reader.consumed, reader.size, counts.en_lines,
                          "lines");
        int n = split_line(line, fields);
        std::uint64_t identifier = 0;
        licence* l = nullptr;
        if (n < en_fields) {
            ++counts.en_short;
        } else if (fields[0] != "EN") {
            ++counts.en_other_type;
        } else if (parse_identifier(fields[1], identifier) != 0) {
            ++counts.en_no_identifier;
        } else if (!(l = find_licence(uls, identifier)) || l->dropped) {
            ++counts.en_no_licence;
        } else if (fields[5] != "L") {
            ++counts.en_not_licensee;
        } else if (l->entity != no_entity) {
            ++counts.en_repeated;
        } else {
            // Clubs and other entities have no last name: their name stands there.
            std::string last = uls_text(fields[10], uls_name_room);
            if (last.empty())
                last = uls_text(fields[7], uls_name_room);
            std::string street_text = uls_text(fields[15], uls_street_room);
            if (street_text.empty()) {
                std::string box = uls_text(fields[19], uls_street_room);
                if (!box.empty())
                    street_text = uls_text(box.rfind("PO BOX", 0) == 0 ? box : "PO BOX " + box,
                                           uls_street_room);
            }
            std::string state_text = uls_text(fields[17], uls_name_room);
            if (state_text.size() != 2)
                state_text.clear();
            std::string joined = last + ',' + uls_text(fields[11], uls_name_suffix_room) + ',' +
                                 uls_text(fields[8], uls_name_room) + ',' +
                                 uls_text(fields[9], uls_initial_room) + ',' + street_text + ',' +
                                 uls_text(fields[16], uls_city_room) + ',' + state_text + ',' +
                                 uls_text(fields[18], uls_zip_room);
            l->entity = static_cast<std::uint32_t>(uls.entities.size());
            l->entity_length = static_cast<std::uint16_t>(joined.size());
            uls.entities += joined;
        }
    }
    return r < 0 ? -1 : 0;
}

int read_amateurs(line_reader& reader, uls_state& uls, uls_counts& counts, progress_line* progress)
{
    std::string_view line;
    std::string_view fields[max_uls_fields];
    int r;
    while ((r = next_line(reader, line)) == 1) {
        if (++counts.am_lines % progress_lines == 0 && progress)
            show_progress(*progress, "Reading AM.dat", reader.consumed, reader.size, counts.am_lines,
                          "lines");
        int n = split_line(line, fields);
        std::uint64_t identifier = 0;
        licence* l = nullptr;
        if (n < am_fields) {
            ++counts.am_short;
        } else if (fields[0] != "AM") {
            ++counts.am_other_type;
        } else if (parse_identifier(fields[1], identifier) != 0) {
            ++counts.am_no_identifier;
        } else if (!(l = find_licence(uls, identifier)) || l->dropped) {
            ++counts.am_no_licence;
        } else if (l->amateur) {
            ++counts.am_repeated;
        } else {
            l->amateur = true;
            std::string operator_class = uls_text(fields[5], uls_class_room);
            std::string previous_class = uls_text(fields[16], uls_class_room);
            l->operator_class = operator_class.empty() ? 0 : operator_class[0];
            l->previous_class = previous_class.empty() ? 0 : previous_class[0];
            // A previous callsign longer than the record's six characters
            // would be wrong when cut: it is left out.
            std::string previous = uls_text(fields[15], 16);
            if (previous.size() <= uls_previous_room)
                std::memcpy(l->previous, previous.data(), previous.size());
        }
    }
    return r < 0 ? -1 : 0;
}

std::string previous_text(const licence& l)
{
    std::size_t n = 0;
    while (n < uls_previous_room && l.previous[n])
        ++n;
    return std::string(l.previous, n);
}

int make_records(uls_state& uls, record_set& set, uls_counts& counts, std::string& reason)
{
    // Records in the order of HD.dat; the sorts keep that order for ties.
    std::vector<const licence*> kept;
    kept.reserve(uls.licences.size());
    for (const licence& l : uls.licences) {
        if (l.dropped)
            continue;
        if (l.entity == no_entity) {
            ++counts.without_entity;
            continue;
        }
        kept.push_back(&l);
    }
    std::sort(kept.begin(), kept.end(),
              [](const licence* a, const licence* b) { return a->order < b->order; });
    set.text.reserve(kept.size() * 128);
    set.records.reserve(kept.size() + kept.size() / 8);
    std::string line;
    for (const licence* l : kept) {
        if (!l->amateur)
            ++counts.without_amateur;
        line.assign(l->stored, stored_size);
        line += ',';
        std::string_view entity(uls.entities.data() + l->entity, l->entity_length);
        std::size_t split = 0;
        for (int commas = 0; commas < 4; ++split)
            commas += entity[split] == ',';
        line.append(entity.substr(0, split));          // fields 1 to 4 and a comma
        line += ',';                                   // no birth date
        line += date_text(l->grant_date);
        line += ',';
        line += date_text(l->expiry_date);
        line += ',';
        line.append(entity.substr(split));             // fields 8 to 11
        line += ',';
        if (l->operator_class)
            line += l->operator_class;
        line += ',';
        line += previous_text(*l);
        line += ',';
        if (l->previous_class)
            line += l->previous_class;
        std::string why;
        if (add_record_line(set, line, why) != 0) {
            reason = "record " + line + ": " + why;
            return -1;
        }
        ++counts.records;
    }

    // Previous callsigns that no active licence holds point at the newest
    // licence that names them.
    std::vector<std::uint64_t> held;
    held.reserve(uls.licences.size());
    auto packed = [](const char stored[stored_size]) {
        std::uint64_t v = 0;
        for (int i = 0; i < stored_size; ++i)
            v = (v << 8) | static_cast<unsigned char>(stored[i]);
        return v;
    };
    for (const licence& l : uls.licences)
        if (!l.dropped)
            held.push_back(packed(l.stored));
    std::sort(held.begin(), held.end());
    struct redirect {
        std::uint64_t old_call;
        const licence* to;
    };
    std::vector<redirect> redirects;
    for (const licence* l : kept) {
        std::string previous = previous_text(*l);
        if (previous.empty())
            continue;
        char stored[stored_size];
        if (stored_form(previous, stored) != 0) {
            ++counts.previous_bad;
            continue;
        }
        std::uint64_t old_call = packed(stored);
        if (std::binary_search(held.begin(), held.end(), old_call)) {
            ++counts.previous_held;
            continue;
        }
        redirects.push_back({old_call, l});
    }
    std::sort(redirects.begin(), redirects.end(), [](const redirect& a, const redirect& b) {
        if (a.old_call != b.old_call)
            return a.old_call < b.old_call;
        return later_grant(*a.to, *b.to);
    });
    for (std::size_t i = 0; i < redirects.size(); ++i) {
        if (i > 0 && redirects[i].old_call == redirects[i - 1].old_call) {
            ++counts.previous_older;
            continue;
        }
        char stored[stored_size];
        for (int k = stored_size - 1; k >= 0; --k)
            stored[k] = static_cast<char>((redirects[i].old_call >> (8 * (stored_size - 1 - k))) & 0xff);
        line.assign(stored, stored_size);
        line += ',';
        line += plain_form(std::string_view(redirects[i].to->stored, stored_size));
        std::string why;
        if (add_record_line(set, line, why) != 0) {
            reason = "redirect " + line + ": " + why;
            return -1;
        }
        ++counts.redirects;
    }
    return 0;
}

void append_reasons(std::string& text, const char* title,
                    std::initializer_list<std::pair<long, const char*>> reasons)
{
    text += title;
    bool any = false;
    for (auto& [count, what] : reasons) {
        if (!count)
            continue;
        text += any ? ", " : " ";
        text += number_text(count) + " " + what;
        any = true;
    }
    text += any ? "\n" : " none\n";
}

}  // namespace

std::string uls_date(std::string_view text)
{
    int year = 0, day = 0;
    std::uint32_t sortable = 0;
    if (parse_date(text, year, day, sortable) != 0)
        return {};
    char form[8];
    std::snprintf(form, sizeof form, "%02d%03d", year % 100, day);
    return form;
}

std::string uls_text(std::string_view text, std::size_t room)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || static_cast<unsigned char>(text[begin]) < ' '))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || static_cast<unsigned char>(text[end - 1]) < ' '))
        --end;
    std::string result;
    result.reserve(std::min(end - begin, room));
    std::size_t i = begin;
    for (; i < end && result.size() < room; ++i) {
        char c = text[i];
        if (c == ',')
            c = ';';
        else if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
        result += upper(c);
    }
    // A text cut short loses the blanks and separators it now ends with.
    bool cut = i < end;
    while (!result.empty() && (result.back() == ' ' || (cut && result.back() == ';')))
        result.pop_back();
    return result;
}

int read_uls(const std::string& folder, record_set& set, uls_counts& counts,
             progress_line* progress, std::string& reason)
{
    // All three files must open before the long read begins.
    line_reader hd, en, am;
    if (open_reader(hd, find_input(folder, "HD.dat"), reason) != 0 ||
        open_reader(en, find_input(folder, "EN.dat"), reason) != 0 ||
        open_reader(am, find_input(folder, "AM.dat"), reason) != 0)
        return -1;
    uls_state uls;
    if (read_headers(hd, uls, counts, progress) != 0) {
        reason = "cannot read " + hd.path + ": " + error_text(last_error());
        return -1;
    }
    if (read_entities(en, uls, counts, progress) != 0) {
        reason = "cannot read " + en.path + ": " + error_text(last_error());
        return -1;
    }
    if (read_amateurs(am, uls, counts, progress) != 0) {
        reason = "cannot read " + am.path + ": " + error_text(last_error());
        return -1;
    }
    return make_records(uls, set, counts, reason);
}

std::string uls_summary(const uls_counts& counts, const std::string& package)
{
    std::string text = "Records written: " + number_text(counts.records + counts.redirects) + " to " +
                       data_file_name(package, callsign_type) + " (" + number_text(counts.redirects) +
                       " redirects), " + number_text(counts.records) + " each to " +
                       data_file_name(package, name_type) + ", " + data_file_name(package, state_type) +
                       " and " + data_file_name(package, zip_type) + "\n";
    append_reasons(text, "Lines skipped in HD.dat:",
                   {{counts.hd_short, "short"},
                    {counts.hd_other_type, "not HD"},
                    {counts.hd_no_identifier, "without identifier"},
                    {counts.hd_not_amateur, "not amateur"},
                    {counts.hd_not_active, "not active"},
                    {counts.hd_bad_callsign, "callsign does not fit"},
                    {counts.hd_repeated, "identifier repeated"},
                    {counts.hd_older_callsign, "callsign held by a newer licence"}});
    append_reasons(text, "Lines skipped in EN.dat:",
                   {{counts.en_short, "short"},
                    {counts.en_other_type, "not EN"},
                    {counts.en_no_identifier, "without identifier"},
                    {counts.en_no_licence, "no active licence"},
                    {counts.en_not_licensee, "not the licensee"},
                    {counts.en_repeated, "licensee repeated"}});
    append_reasons(text, "Lines skipped in AM.dat:",
                   {{counts.am_short, "short"},
                    {counts.am_other_type, "not AM"},
                    {counts.am_no_identifier, "without identifier"},
                    {counts.am_no_licence, "no active licence"},
                    {counts.am_repeated, "repeated"}});
    append_reasons(text, "Active licences skipped:", {{counts.without_entity, "without licensee"}});
    append_reasons(text, "Active licences without AM line (no class):",
                   {{counts.without_amateur, "written"}});
    append_reasons(text, "Previous callsigns not redirected:",
                   {{counts.previous_held, "held by an active licence"},
                    {counts.previous_bad, "do not fit"},
                    {counts.previous_older, "named by a newer licence"}});
    return text;
}
