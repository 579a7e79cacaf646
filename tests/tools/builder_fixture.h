// What the compiler's tests share: record sets made from lines, the files
// read back, the requests a search makes of a data file and its index, and
// the fixture that puts the platform table back.
#pragma once

#include "builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command.h"
#include "platform/platform.h"
#include "scratch_folder.h"

inline record_set records_of(const std::vector<std::string>& lines)
{
    record_set set;
    std::string reason;
    for (auto& line : lines)
        EXPECT_EQ(add_record_line(set, line, reason), 0) << line << ": " << reason;
    return set;
}

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One written file pair read back.
struct written_file {
    std::string data;
    int bytes_per_key = 0;
    int numkeys = 0;
    int keylen = 0;
    std::vector<std::string> keys;     // as kav's key copy sees them: cut at the first NUL
    std::vector<std::string> raw_keys;
};

inline written_file read_back(const std::string& folder, int type)
{
    written_file f;
    f.data = slurp(folder + "/" + data_file_name(default_package, type));
    std::string index = slurp(folder + "/" + index_file_name(default_package, type));
    EXPECT_GE(index.size(), static_cast<std::size_t>(header_size));
    f.bytes_per_key = std::atoi(index.c_str() + bytesperkey_offset);
    f.numkeys = std::atoi(index.c_str() + numkeys_offset);
    f.keylen = std::atoi(index.c_str() + keylen_offset);
    EXPECT_EQ(index.size(), static_cast<std::size_t>(header_size + f.numkeys * f.keylen));
    for (int i = 0; i < f.numkeys; ++i) {
        std::string raw = index.substr(static_cast<std::size_t>(header_size + i * f.keylen),
                                       static_cast<std::size_t>(f.keylen));
        f.raw_keys.push_back(raw);
        f.keys.push_back(raw.substr(0, raw.find('\0')));
    }
    return f;
}

// Start of every line of a data file, and the end.
inline std::vector<std::size_t> line_starts(const std::string& data)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < data.size(); ++i)
        if (data[i] == '\n' && i + 1 < data.size())
            starts.push_back(i + 1);
    return starts;
}

// The line as kav reads it: line end removed, CR dropped.
inline std::string line_at(const std::string& data, std::size_t start)
{
    std::size_t end = data.find('\n', start);
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

inline std::string field_of(const std::string& line, int number)
{
    std::size_t begin = 0;
    for (int i = 0; i < number; ++i) {
        begin = line.find(',', begin);
        if (begin == std::string::npos)
            return "";
        ++begin;
    }
    return line.substr(begin, line.find(',', begin) - begin);
}

inline std::string in_index_order(const std::string& stored)
{
    return {stored[3], stored[4], stored[5], stored[2], stored[0], stored[1]};
}

// The comparers of kav's four searches, as the index search calls them:
// request against a key copy, by unsigned bytes over at most n characters,
// ending at a terminator.
inline int compare_prefix(const std::string& request, const std::string& key, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char a = i < request.size() ? static_cast<unsigned char>(request[i]) : 0;
        unsigned char b = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
    return 0;
}

struct request {
    int type;
    std::string key;          // callsign: index order; name: last name; state: key of 8
    std::size_t length;       // characters compared
    std::string city;         // state file: the city matched as a whole
    bool prefix = false;      // name or city as a prefix
};

inline int compare_request(const request& r, const std::string& key_copy)
{
    if (r.type == callsign_type) {
        std::string padded = key_copy;
        padded.resize(6, '\0');
        return compare_prefix(r.key, in_index_order(padded), r.length);
    }
    return compare_prefix(r.key, key_copy, r.length);
}

inline bool matches(const request& r, const std::string& line)
{
    switch (r.type) {
    case callsign_type:
        return in_index_order(line.substr(0, 6)).compare(0, r.length, r.key, 0, r.length) == 0;
    case name_type: {
        std::string last = field_of(line, 1);
        return r.prefix ? last.compare(0, r.key.size(), r.key) == 0 : last == r.key;
    }
    case state_type: {
        std::string city = field_of(line, 9);
        if (field_of(line, 10) != r.key.substr(0, 2))
            return false;
        return r.prefix ? city.compare(0, r.city.size(), r.city) == 0 : city == r.city;
    }
    default:
        return compare_prefix(r.key, field_of(line, 11), 5) == 0;
    }
}

// Checks the rule the search relies on: key i is the key of the line in
// which offset i * bytes_per_key falls (or the last line's, past the end),
// and the block that the search picks, max(m - 1, 0) with m the first key
// the request does not sort after, starts at or before the first record of
// the request's run.
inline void check_blocks(const record_set& set, const written_file& f, int type,
                  const std::vector<request>& requests)
{
    std::vector<std::size_t> starts = line_starts(f.data);
    ASSERT_GE(f.numkeys, 2);
    for (int i = 0; i < f.numkeys; ++i) {
        std::size_t offset = static_cast<std::size_t>(i) * static_cast<std::size_t>(f.bytes_per_key);
        std::size_t line = std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1;
        record_set one = records_of({line_at(f.data, starts[line])});
        EXPECT_EQ(f.raw_keys[static_cast<std::size_t>(i)], index_key(one, one.records[0], type))
            << "key " << i;
    }
    (void)set;
    for (auto& r : requests) {
        std::size_t first_match = std::string::npos;
        for (std::size_t s : starts)
            if (matches(r, line_at(f.data, s))) {
                first_match = s;
                break;
            }
        ASSERT_NE(first_match, std::string::npos) << "request " << r.key;
        int m = 0;
        while (m < f.numkeys && compare_request(r, f.keys[static_cast<std::size_t>(m)]) > 0)
            ++m;
        std::size_t block = static_cast<std::size_t>(std::max(m - 1, 0));
        EXPECT_LE(block * static_cast<std::size_t>(f.bytes_per_key), first_match)
            << "request '" << r.key << "' type " << type;
    }
}

inline const std::vector<std::string> block_records = {
    "W1ABC,SMITH,,JOHN,,,,,1 MAIN ST,BOSTON,MA,02101",
    "K2ABC,SMITH,,ALICE,,,,,2 MAIN ST,BOSTONIA,MA,02102",
    "KA1ABC,SMITHSON,,BOB,,,,,3 MAIN ST,BOSTON,MA,021031234",
    "N5XY,WOLFESCHLEGELSTEIN,,HUBERT,,,,,4 ELM ST,SAN ANTONIO,TX,78205",
    "AA5XY,WOLFESCHLEGELSTEINHAUSEN,,ADOLPH,,,,,5 ELM ST,SAN ANGELO,TX,76903",
    "W5Q,WOLFESCHLEGELSTEIN,,ANNA,,,,,6 ELM ST,SAN ANTONIO,TX,78205",
    "KB5QQ,ADAMS,,RUTH,,,,,7 OAK AVE,SAN ANGELO,TX,769031111",
    "N0ZZZ,ZUBER,,KARL,,,,,,,,",
    "WB4OLD,KD4MID",
    "KD4MID,W4NEW",
    "W4NEW,CARTER,,HELEN,,,,,8 PEACHTREE ST,ATLANTA,GA,30303",
    "AB1C,A,,B,,,,,9 X ST,AB,MA,0",
};

inline std::vector<request> block_requests(int type)
{
    switch (type) {
    case callsign_type:
        return {{type, "ABC1W ", 6, {}}, {type, "ABC1KA", 6, {}}, {type, "ABC   ", 3, {}},
                {type, "ABC1  ", 4, {}}, {type, "XY 5N ", 6, {}}, {type, "Q  5W ", 6, {}},
                {type, "OLD4WB", 6, {}}, {type, "ZZZ0N ", 6, {}}, {type, "C  1AB", 6, {}},
                {type, "QQ 5KB", 6, {}}};
    case name_type:
        return {{type, "SMITH", 5, {}},
                {type, "SMITHSON", 8, {}},
                {type, "SMI", 3, {}, true},
                {type, "WOLFESCHLEGELSTEIN", 16, {}},
                {type, "WOLFESCHLEGELSTEINHAUSEN", 16, {}},
                {type, "ZUBER", 5, {}},
                {type, "A", 1, {}},
                {type, "ADAMS", 5, {}}};
    case state_type:
        return {{type, std::string("MABOSTON", 8), 8, "BOSTON"},
                {type, std::string("MABOSTON", 8), 8, "BOSTONIA"},
                {type, std::string("TXSAN AN", 8), 8, "SAN ANGELO"},
                {type, std::string("TXSAN AN", 8), 8, "SAN ANTONIO"},
                {type, std::string("TXSAN\0\0\0", 8), 8, "SAN", true},
                {type, std::string("TX\0\0\0\0\0\0", 8), 8, "", true},
                {type, std::string("GAATLANT", 8), 8, "ATLANTA"},
                {type, std::string("MAAB\0\0\0\0", 8), 8, "AB"}};
    default:
        return {{type, "02101", 5, {}}, {type, "02103", 5, {}}, {type, "78205", 5, {}},
                {type, "76903", 5, {}}, {type, "30303", 5, {}}, {type, "0", 5, {}}};
    }
}

class Builder : public ::testing::Test {
protected:
    void SetUp() override { platform = default_platform(); }
};
