// The database's form on disc: the index header as written, the files'
// names, and the callsign's stored form in index order.
#include "database/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/files.h"

void make_index_header(char header[header_size], int type, int bytes_per_key, int numkeys,
                       const char* build_id)
{
    std::memset(header, 0, header_size);
    std::snprintf(header + dataname_offset, dataname_size, "%s", index_labels[type]);
    std::snprintf(header + bytesperkey_offset, bytesperkey_size, "%d", bytes_per_key);
    std::snprintf(header + numkeys_offset, numkeys_size, "%d", numkeys);
    std::snprintf(header + keylen_offset, keylen_size, "%d", index_key_lengths[type]);
    // The key length's number and its NUL end well before the build id.
    if (build_id)
        std::memcpy(header + build_id_offset, build_id, build_id_size);
}

bool has_build_id(const char header[header_size])
{
    for (int i = 0; i < build_id_size; ++i)
        if (header[build_id_offset + i] != 0)
            return true;
    return false;
}

bool same_build(const char* const headers[database_types])
{
    const char* first = nullptr;
    for (int type = 0; type < database_types; ++type) {
        if (!has_build_id(headers[type]))
            continue;
        if (!first)
            first = headers[type];
        else if (std::memcmp(first + build_id_offset, headers[type] + build_id_offset, build_id_size) != 0)
            return false;
    }
    return true;
}

std::string database_file_name(std::string_view package, char type_letter, const char* extension)
{
    std::string name(package);
    name += type_letter;
    name += '.';
    name += extension;
    return name;
}

std::string zip_points_file_name(std::string_view package)
{
    return std::string(package) + zip_points_suffix;
}

void index_order(const char* text, char ordered[stored_size])
{
    // The stored form ends at the text's end or line feed; zeros after it.
    int length = 0;
    while (length < stored_size && text[length] != 0 && text[length] != '\n')
        ++length;
    for (int i = 0; i < stored_size; ++i) {
        int from = index_call_order[i];
        ordered[i] = from < length ? text[from] : 0;
    }
}

int stored_form(std::string_view text, char stored[stored_size])
{
    char s[stored_size];
    if (text.find(' ') != std::string_view::npos) {
        // Already stored: six columns, trailing blanks optional.
        if (text.size() > static_cast<std::size_t>(stored_size))
            return -1;
        for (int i = 0; i < stored_size; ++i)
            s[i] = static_cast<std::size_t>(i) < text.size() ? upper_char(text[i]) : ' ';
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
            s[i] = upper_char(text[i]);
        s[2] = text[digit];
        for (std::size_t i = 0; i < suffix; ++i)
            s[3 + i] = upper_char(text[digit + 1 + i]);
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

void read_index_header(const char header[header_size], long& bytesperkey, long& numkeys,
                       long& keylen)
{
    const char* end = header + header_size;
    parse_header_number(header + bytesperkey_offset, end, &bytesperkey);
    parse_header_number(header + numkeys_offset, end, &numkeys);
    parse_header_number(header + keylen_offset, end, &keylen);
}
