// The database compiler: record lines are checked and kept in the form they
// are written in, then each data file is one sort of record numbers by a
// precomputed key prefix, written in one pass that notes the key of the
// record in which every block offset falls.
#include "builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace {

constexpr const char* field_names[record_fields] = {
    "callsign", "last name", "name suffix", "first name", "middle initial",
    "birth date", "licence date", "field 7", "street", "city",
    "state", "zip code", "licence class", "previous callsign", "previous class",
};

// Labels in the index headers' dataname field (at most 15 characters).
constexpr const char* index_labels[database_types] = {
    "callsign", "name", "state and city", "zip code",
};

constexpr char blank_state[] = "  ";
constexpr std::size_t write_chunk = 1 << 20;
constexpr char temporary_suffix[] = ".kavbuild-tmp";

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_text(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = upper(c);
    return result;
}

std::string number_text(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

// The field of a line of at most 16 fields whose number is given.
std::string field_message(int number)
{
    return "field " + number_text(number) + " (" + field_names[number] + ")";
}

// A redirect's new callsign as a user types it: letters, digits and a
// slash, holding a digit; one written in stored form loses its blanks.
int redirect_target(std::string_view text, std::string& target)
{
    if (text.find(' ') != std::string_view::npos) {
        char stored[stored_size];
        if (stored_form(text, stored) != 0)
            return -1;
        target = plain_form(std::string_view(stored, stored_size));
        return 0;
    }
    bool has_digit = false;
    for (char c : text) {
        if (!is_letter(c) && !is_digit(c) && c != '/')
            return -1;
        has_digit |= is_digit(c);
    }
    if (!has_digit)
        return -1;
    target = upper_text(text);
    return 0;
}

// The parts a record sorts by: a, then b. For the state file a is always
// two characters, so the order is that of the two texts joined.
struct sort_parts {
    std::string_view a;
    std::string_view b;
};

sort_parts parts_of(const record_set& set, const built_record& record, int type)
{
    switch (type) {
    case name_type:
        return {record_field_text(set, record, last_name), record_field_text(set, record, first_name)};
    case state_type: {
        std::string_view st = record_field_text(set, record, state);
        return {st.empty() ? std::string_view(blank_state, 2) : st,
                record_field_text(set, record, city)};
    }
    case zip_type:
        return {record_field_text(set, record, zip), {}};
    default:
        return {};
    }
}

// The callsign in index order: stored positions 3, 4, 5, 2, 0, 1.
void index_order(const char* stored, char ordered[stored_size])
{
    constexpr int order[stored_size] = {3, 4, 5, 2, 0, 1};
    for (int i = 0; i < stored_size; ++i)
        ordered[i] = stored[order[i]];
}

// The first eight bytes of a record's sort key, big-endian, zero-padded: a
// coarse order that never contradicts the whole key's.
std::uint64_t key_prefix(const record_set& set, const built_record& record, int type)
{
    unsigned char bytes[8] = {};
    int n = 0;
    if (type == callsign_type) {
        char ordered[stored_size];
        index_order(set.text.data() + record.offset, ordered);
        for (; n < stored_size; ++n)
            bytes[n] = static_cast<unsigned char>(ordered[n]);
    } else {
        sort_parts parts = parts_of(set, record, type);
        for (std::size_t i = 0; i < parts.a.size() && n < 8; ++i)
            bytes[n++] = static_cast<unsigned char>(parts.a[i]);
        if (type == name_type && n < 8)
            bytes[n++] = 0;
        for (std::size_t i = 0; i < parts.b.size() && n < 8; ++i)
            bytes[n++] = static_cast<unsigned char>(parts.b[i]);
    }
    std::uint64_t prefix = 0;
    for (unsigned char b : bytes)
        prefix = (prefix << 8) | b;
    return prefix;
}

struct sort_entry {
    std::uint64_t prefix;
    std::uint32_t record;
};

struct temporary_files {
    std::vector<std::string> paths;
    ~temporary_files()
    {
        std::error_code ignored;
        for (auto& p : paths)
            std::filesystem::remove(p, ignored);
    }
};

// A data or index file written through a large buffer.
struct output_file {
    std::ofstream stream;
    std::string buffer;
    std::string path;
};

bool flush_output(output_file& out)
{
    out.stream.write(out.buffer.data(), static_cast<std::streamsize>(out.buffer.size()));
    out.buffer.clear();
    return static_cast<bool>(out.stream);
}

int open_output(output_file& out, const std::string& path, std::string& reason)
{
    out.path = path;
    out.stream.open(path, std::ios::binary | std::ios::trunc);
    if (!out.stream.is_open()) {
        reason = "cannot write " + path + ": " + error_text(last_error());
        return -1;
    }
    out.buffer.reserve(write_chunk + line_size + 2);
    return 0;
}

int close_output(output_file& out, std::string& reason)
{
    bool good = flush_output(out);
    out.stream.close();
    if (!good || out.stream.fail()) {
        reason = "cannot write " + out.path + ": " + error_text(last_error());
        return -1;
    }
    return 0;
}

bool valid_package(const std::string& package)
{
    if (package.empty() || package.size() > static_cast<std::size_t>(max_package_length))
        return false;
    for (char c : package)
        if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-')
            return false;
    return true;
}

}  // namespace

int stored_form(std::string_view text, char stored[stored_size])
{
    char s[stored_size];
    if (text.find(' ') != std::string_view::npos) {
        // Already stored: six columns, trailing blanks optional.
        if (text.size() > static_cast<std::size_t>(stored_size))
            return -1;
        for (int i = 0; i < stored_size; ++i)
            s[i] = static_cast<std::size_t>(i) < text.size() ? upper(text[i]) : ' ';
        bool fits = is_letter(s[0]) && (is_letter(s[1]) || s[1] == ' ') && is_digit(s[2]) &&
                    is_letter(s[3]) && (is_letter(s[4]) || s[4] == ' ') &&
                    (s[5] == ' ' || (is_letter(s[5]) && s[4] != ' '));
        if (!fits)
            return -1;
    } else {
        std::size_t digit = 0;
        while (digit < text.size() && is_letter(text[digit]))
            ++digit;
        std::size_t suffix = text.size() - std::min(text.size(), digit + 1);
        if (digit < 1 || digit > 2 || digit >= text.size() || !is_digit(text[digit]) || suffix < 1 ||
            suffix > 3)
            return -1;
        for (std::size_t i = digit + 1; i < text.size(); ++i)
            if (!is_letter(text[i]))
                return -1;
        std::memset(s, ' ', sizeof s);
        for (std::size_t i = 0; i < digit; ++i)
            s[i] = upper(text[i]);
        s[2] = text[digit];
        for (std::size_t i = 0; i < suffix; ++i)
            s[3 + i] = upper(text[digit + 1 + i]);
    }
    std::memcpy(stored, s, sizeof s);
    return 0;
}

std::string plain_form(std::string_view stored)
{
    std::string plain;
    for (char c : stored)
        if (c != ' ')
            plain += c;
    return plain;
}

int add_record_line(record_set& set, std::string_view line, std::string& reason)
{
    std::string_view fields[record_fields];
    int count = 0;
    long total = 1;
    for (char c : line)
        total += c == ',';
    if (total > record_fields) {
        reason = "more than 15 fields (" + number_text(total) + ")";
        return -1;
    }
    for (std::size_t begin = 0;;) {
        std::size_t end = line.find(',', begin);
        if (end == std::string_view::npos) {
            fields[count++] = line.substr(begin);
            break;
        }
        fields[count++] = line.substr(begin, end - begin);
        begin = end + 1;
    }
    for (int i = 0; i < count; ++i) {
        for (char c : fields[i])
            if (static_cast<unsigned char>(c) < ' ') {
                reason = "control character (code " + number_text(static_cast<unsigned char>(c)) +
                         ") in " + field_message(i);
                return -1;
            }
        if (fields[i].size() > static_cast<std::size_t>(max_field_length)) {
            reason = field_message(i) + " is " + number_text(static_cast<long>(fields[i].size())) +
                     " characters long; at most 127 fit";
            return -1;
        }
    }
    char stored[stored_size];
    if (stored_form(fields[0], stored) != 0) {
        reason = "callsign '" + std::string(fields[0]) +
                 "' does not fit the stored form (a prefix of 1 or 2 letters, a digit, "
                 "a suffix of 1 to 3 letters)";
        return -1;
    }

    std::string written(stored, stored_size);
    built_record record;
    record.offset = static_cast<std::uint32_t>(set.text.size());
    bool redirect = count == 2 && std::any_of(fields[1].begin(), fields[1].end(), is_digit);
    if (redirect) {
        std::string target;
        if (redirect_target(fields[1], target) != 0) {
            reason = "redirect target '" + std::string(fields[1]) + "' is not a callsign";
            return -1;
        }
        written += ',';
        written += target;
        if (written.size() + 1 > static_cast<std::size_t>(max_redirect_line)) {
            reason = "redirect record '" + written + "' would be " +
                     number_text(static_cast<long>(written.size() + 1)) +
                     " characters long with its line feed; under 20 it is a redirect, "
                     "longer it reads as a normal record";
            return -1;
        }
        record.redirect = 1;
        record.start[1] = static_cast<std::uint8_t>(stored_size + 1);
        record.start[2] = static_cast<std::uint8_t>(written.size() + 1);
    } else {
        if (count > state && !fields[state].empty() && fields[state].size() != 2) {
            reason = "state '" + std::string(fields[state]) + "' is neither empty nor two characters";
            return -1;
        }
        for (int i = 1; i < record_fields; ++i) {
            record.start[i] = static_cast<std::uint8_t>(std::min<std::size_t>(written.size() + 1, 255));
            written += ',';
            if (i < count)
                written += fields[i];
        }
        if (written.size() > static_cast<std::size_t>(max_line_length)) {
            reason = "line is " + number_text(static_cast<long>(written.size())) +
                     " characters long as written; at most 254 fit";
            return -1;
        }
        record.start[record_fields] = static_cast<std::uint8_t>(written.size() + 1);
    }
    // Every data file holds nearly all records, so their text must stay
    // within the reach of an index (and of the offsets kept here).
    if (set.text.size() + written.size() + 2 * (set.records.size() + 1) >
        static_cast<std::size_t>(max_block_offset)) {
        reason = "the records pass 2147483647 bytes, more than an index can reach";
        return -1;
    }
    record.length = static_cast<std::uint8_t>(written.size());
    set.text += written;
    set.records.push_back(record);
    set.redirects += record.redirect;
    return 0;
}

std::string_view record_field_text(const record_set& set, const built_record& record, int number)
{
    if (number < 0 || number >= record_fields)
        return {};
    if (record.redirect && number > 1)
        return {};
    const char* line = set.text.data() + record.offset;
    if (number == 0)
        return std::string_view(line, stored_size);
    std::size_t begin = record.start[number];
    std::size_t end = record.start[number + 1] - 1u;
    return std::string_view(line + begin, end - begin);
}

std::string sort_key(const record_set& set, const built_record& record, int type)
{
    if (type == callsign_type) {
        char ordered[stored_size];
        index_order(set.text.data() + record.offset, ordered);
        return std::string(ordered, stored_size);
    }
    sort_parts parts = parts_of(set, record, type);
    std::string key(parts.a);
    if (type == name_type)
        key += '\0';
    key += parts.b;
    return key;
}

std::string index_key(const record_set& set, const built_record& record, int type)
{
    std::string key;
    switch (type) {
    case callsign_type:
        key.assign(set.text.data() + record.offset, stored_size);
        break;
    case name_type:
        key = record_field_text(set, record, last_name).substr(0, 16);
        break;
    case state_type: {
        sort_parts parts = parts_of(set, record, type);
        key = parts.a;
        key += parts.b.substr(0, 6);
        break;
    }
    case zip_type:
        key = record_field_text(set, record, zip).substr(0, 5);
        break;
    default:
        break;
    }
    key.resize(static_cast<std::size_t>(index_key_lengths[type]), '\0');
    return key;
}

std::vector<std::uint32_t> sorted_records(const record_set& set, int type)
{
    std::vector<sort_entry> entries;
    entries.reserve(set.records.size());
    for (std::size_t i = 0; i < set.records.size(); ++i) {
        const built_record& record = set.records[i];
        if (record.redirect && type != callsign_type)
            continue;
        entries.push_back({key_prefix(set, record, type), static_cast<std::uint32_t>(i)});
    }
    // The record number breaks ties, which keeps equal keys in input order.
    std::sort(entries.begin(), entries.end(), [&](const sort_entry& x, const sort_entry& y) {
        if (x.prefix != y.prefix)
            return x.prefix < y.prefix;
        if (type != callsign_type) {
            sort_parts px = parts_of(set, set.records[x.record], type);
            sort_parts py = parts_of(set, set.records[y.record], type);
            if (int r = px.a.compare(py.a))
                return r < 0;
            if (int r = px.b.compare(py.b))
                return r < 0;
        }
        return x.record < y.record;
    });
    std::vector<std::uint32_t> order;
    order.reserve(entries.size());
    for (auto& e : entries)
        order.push_back(e.record);
    return order;
}

void make_index_header(char header[header_size], int type, int bytes_per_key, int numkeys)
{
    std::memset(header, 0, header_size);
    std::snprintf(header, 16, "%s", index_labels[type]);
    std::snprintf(header + 16, 8, "%d", bytes_per_key);
    std::snprintf(header + 24, 8, "%d", numkeys);
    std::snprintf(header + 32, 16, "%d", index_key_lengths[type]);
}

std::string data_file_name(const std::string& package, int type)
{
    return package + type_letters[type] + ".dat";
}

std::string index_file_name(const std::string& package, int type)
{
    return package + type_letters[type] + ".idx";
}

int check_output_folder(const std::string& directory, std::string& reason)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::absolute(directory, error);
    fs::path made;          // the outermost folder that did not exist
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        made = p;
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(folder, error);
    if (error) {
        reason = "cannot make the folder " + directory + ": " + error.message();
        return -1;
    }
    std::string probe = (folder / (std::string(default_package) + temporary_suffix)).string();
    bool writable;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        writable = out.is_open() && (out << "x") && (out.flush(), static_cast<bool>(out));
    }
    int code = last_error();
    fs::remove(probe, error);
    if (!made.empty())
        fs::remove_all(made, error);
    if (!writable) {
        reason = "cannot write into the folder " + directory + ": " + error_text(code);
        return -1;
    }
    return 0;
}

int write_database(const record_set& set, const build_options& options, std::string& reason)
{
    if (options.bytes_per_key < 1 || options.bytes_per_key > max_header_number) {
        reason = "bytes per key must be a number from 1 to 9999999";
        return -1;
    }
    if (!valid_package(options.package)) {
        reason = "package name '" + options.package +
                 "' must be 1 to 32 letters, digits, '_' or '-'";
        return -1;
    }
    const long line_end = options.crlf ? 2 : 1;
    const long per_key = options.bytes_per_key;

    // Every check comes before the first file is made.
    std::vector<std::uint32_t> orders[database_types];
    long numkeys[database_types];
    long sizes[database_types];
    for (int type = 0; type < database_types; ++type) {
        if (options.progress)
            show_progress(*options.progress, ("Sorting " + data_file_name(options.package, type)).c_str(),
                          type, database_types, static_cast<long>(set.records.size()), "records");
        orders[type] = sorted_records(set, type);
        long size = 0;
        for (std::uint32_t r : orders[type])
            size += set.records[r].length + line_end;
        sizes[type] = size;
        // An index needs two keys to be searched; keys past the end of a
        // small file repeat its last key.
        numkeys[type] = std::max(2L, (size + per_key - 1) / per_key);
        std::string name = data_file_name(options.package, type);
        if (numkeys[type] > max_header_number) {
            reason = name + " would need " + number_text(numkeys[type]) +
                     " index keys; at most 9999999 fit the index header (use a larger "
                     "--bytes-per-key)";
            return -1;
        }
        if ((numkeys[type] - 1) * per_key > max_block_offset) {
            reason = name + " would be " + number_text(size) +
                     " bytes; its blocks lie beyond the 2147483647-byte reach of an index";
            return -1;
        }
    }

    std::error_code error;
    std::filesystem::create_directories(options.directory, error);
    if (error) {
        reason = "cannot make the folder " + options.directory + ": " + error.message();
        return -1;
    }
    temporary_files temporaries;
    std::string finals[database_types * 2];
    const char* ending = options.crlf ? "\r\n" : "\n";
    for (int type = 0; type < database_types; ++type) {
        const int keylen = index_key_lengths[type];
        std::string keys;
        keys.reserve(static_cast<std::size_t>(numkeys[type] * keylen));

        output_file data;
        finals[type * 2] = options.directory + "/" + data_file_name(options.package, type);
        temporaries.paths.push_back(finals[type * 2] + temporary_suffix);
        if (open_output(data, temporaries.paths.back(), reason) != 0)
            return -1;
        long offset = 0;
        long written = 0;
        const std::string what = "Writing " + data_file_name(options.package, type);
        std::string last_key(static_cast<std::size_t>(keylen), '\0');
        for (std::uint32_t r : orders[type]) {
            const built_record& record = set.records[r];
            long length = record.length + line_end;
            // Key i is the key of the record in which offset i * per_key falls.
            long next = static_cast<long>(keys.size() / static_cast<std::size_t>(keylen)) * per_key;
            if (next < offset + length) {
                std::string key = index_key(set, record, type);
                while (next < offset + length) {
                    keys += key;
                    next += per_key;
                }
            }
            data.buffer.append(set.text, record.offset, record.length);
            data.buffer += ending;
            if (data.buffer.size() >= write_chunk && !flush_output(data)) {
                reason = "cannot write " + data.path + ": " + error_text(last_error());
                return -1;
            }
            offset += length;
            if (options.progress && (++written & 0xffff) == 0)
                show_progress(*options.progress, what.c_str(), offset, sizes[type], written, "records");
        }
        if (close_output(data, reason) != 0)
            return -1;
        if (!orders[type].empty())
            last_key = index_key(set, set.records[orders[type].back()], type);
        while (static_cast<long>(keys.size() / static_cast<std::size_t>(keylen)) < numkeys[type])
            keys += last_key;

        output_file index;
        finals[type * 2 + 1] = options.directory + "/" + index_file_name(options.package, type);
        temporaries.paths.push_back(finals[type * 2 + 1] + temporary_suffix);
        if (open_output(index, temporaries.paths.back(), reason) != 0)
            return -1;
        char header[header_size];
        make_index_header(header, type, options.bytes_per_key, static_cast<int>(numkeys[type]));
        index.buffer.assign(header, header_size);
        index.buffer += keys;
        if (close_output(index, reason) != 0)
            return -1;
    }
    for (int i = 0; i < database_types * 2; ++i) {
        std::filesystem::rename(temporaries.paths[static_cast<std::size_t>(i)], finals[i], error);
        if (error) {
            reason = "cannot rename " + temporaries.paths[static_cast<std::size_t>(i)] + " to " +
                     finals[i] + ": " + error.message();
            return -1;
        }
    }
    return 0;
}
