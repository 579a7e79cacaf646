// The database compiler: stored forms, sort and index keys, the key of every
// block, the line checks and the files as written.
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

namespace {

record_set records_of(const std::vector<std::string>& lines)
{
    record_set set;
    std::string reason;
    for (auto& line : lines)
        EXPECT_EQ(add_record_line(set, line, reason), 0) << line << ": " << reason;
    return set;
}

std::string slurp(const std::string& path)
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

written_file read_back(const std::string& folder, int type)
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
std::vector<std::size_t> line_starts(const std::string& data)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < data.size(); ++i)
        if (data[i] == '\n' && i + 1 < data.size())
            starts.push_back(i + 1);
    return starts;
}

// The line as kav reads it: line end removed, CR dropped.
std::string line_at(const std::string& data, std::size_t start)
{
    std::size_t end = data.find('\n', start);
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string field_of(const std::string& line, int number)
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

std::string in_index_order(const std::string& stored)
{
    return {stored[3], stored[4], stored[5], stored[2], stored[0], stored[1]};
}

// The comparers of kav's four searches, as the index search calls them:
// request against a key copy, by unsigned bytes over at most n characters,
// ending at a terminator.
int compare_prefix(const std::string& request, const std::string& key, std::size_t n)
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

int compare_request(const request& r, const std::string& key_copy)
{
    if (r.type == callsign_type) {
        std::string padded = key_copy;
        padded.resize(6, '\0');
        return compare_prefix(r.key, in_index_order(padded), r.length);
    }
    return compare_prefix(r.key, key_copy, r.length);
}

bool matches(const request& r, const std::string& line)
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
void check_blocks(const record_set& set, const written_file& f, int type,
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

const std::vector<std::string> block_records = {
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

std::vector<request> block_requests(int type)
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

}  // namespace

class Builder : public ::testing::Test {
protected:
    void SetUp() override { platform = default_platform(); }
};

TEST_F(Builder, StoredFormTable)
{
    struct {
        const char* in;
        const char* stored;   // null: refused
    } cases[] = {
        {"W1ABC", "W 1ABC"},  {"KA1XYZ", "KA1XYZ"}, {"w1abc", "W 1ABC"},  {"A1B", "A 1B  "},
        {"AA7Z", "AA7Z  "},   {"N0ZZ", "N 0ZZ "},  {"W 1ABC", "W 1ABC"}, {"W 1AB", "W 1AB "},
        {"W 1AB ", "W 1AB "}, {"k 2ab", "K 2AB "},  {"WB4OLD", "WB4OLD"},
        {"W1ABCD", nullptr},  {"ABC1D", nullptr},   {"1ABC", nullptr},    {"W1", nullptr},
        {"W12", nullptr},     {"W-1A", nullptr},    {"", nullptr},        {"W 1 AB", nullptr},
        {"W  1AB", nullptr},  {" W1AB", nullptr},   {"W 1A B", nullptr},  {"W 1ABCD", nullptr},
        {"W1AB ", nullptr},   {"WA12B", nullptr},   {"W1A2", nullptr},    {"K\xc9" "1AB", nullptr},
    };
    for (auto& c : cases) {
        char stored[stored_size];
        int r = stored_form(c.in, stored);
        if (c.stored) {
            ASSERT_EQ(r, 0) << c.in;
            EXPECT_EQ(std::string(stored, stored_size), c.stored) << c.in;
            std::string plain = c.stored;
            plain.erase(std::remove(plain.begin(), plain.end(), ' '), plain.end());
            EXPECT_EQ(plain_form(std::string_view(stored, stored_size)), plain);
        } else {
            EXPECT_EQ(r, -1) << c.in;
        }
    }
}

TEST_F(Builder, WritesRecordsInStoredFormPaddedToFifteenFields)
{
    record_set set = records_of({
        "w1abc,SMITH,JR,JOHN,Q,48123,85200,X,1 ELM ST; APT 2,DALLAS,TX,75201,E,WA5XYZ,G",
        "K2AB,ADAMS",
        "WB4OLD,kd4mid",
        "WA5XYZ,K 5DAL",
        "N5XY,SMITH,,,,,,,,,,,,,",
    });
    ASSERT_EQ(set.records.size(), 5u);
    auto line = [&](std::size_t i) {
        return set.text.substr(set.records[i].offset, set.records[i].length);
    };
    EXPECT_EQ(line(0), "W 1ABC,SMITH,JR,JOHN,Q,48123,85200,X,1 ELM ST; APT 2,DALLAS,TX,75201,E,WA5XYZ,G");
    EXPECT_EQ(line(1), "K 2AB ,ADAMS,,,,,,,,,,,,,");
    EXPECT_EQ(line(2), "WB4OLD,KD4MID");
    EXPECT_EQ(line(3), "WA5XYZ,K5DAL");
    EXPECT_EQ(line(4), "N 5XY ,SMITH,,,,,,,,,,,,,");
    EXPECT_EQ(set.redirects, 2);
    EXPECT_EQ(set.records[2].redirect, 1);
    EXPECT_EQ(record_field_text(set, set.records[0], street), "1 ELM ST; APT 2");
    EXPECT_EQ(record_field_text(set, set.records[0], previous_class), "G");
    EXPECT_EQ(record_field_text(set, set.records[1], last_name), "ADAMS");
    EXPECT_EQ(record_field_text(set, set.records[1], previous_class), "");
    EXPECT_EQ(record_field_text(set, set.records[2], last_name), "KD4MID");
    EXPECT_EQ(record_field_text(set, set.records[2], city), "");
}

TEST_F(Builder, SortKeysAndIndexKeysOfEachFile)
{
    record_set set = records_of({
        "W1ABC,SMITH,,JOHN,,,,,,BOSTON,MA,02101",
        "KA1XYZ,WOLFESCHLEGELSTEINHAUSEN,,ADOLPH,,,,,,SAN ANTONIO,TX,782051234",
        "N5Q,,,,,,,,,,,",
        "WB4OLD,KD4MID",
    });
    using namespace std::string_literals;
    struct {
        std::size_t record;
        int type;
        std::string sort;
        std::string index;
    } cases[] = {
        {0, callsign_type, "ABC1W ", "W 1ABC"},
        {0, name_type, "SMITH\0JOHN"s, "SMITH\0\0\0\0\0\0\0\0\0\0\0"s},
        {0, state_type, "MABOSTON", "MABOSTON"},
        {0, zip_type, "02101", "02101"},
        {1, callsign_type, "XYZ1KA", "KA1XYZ"},
        {1, name_type, "WOLFESCHLEGELSTEINHAUSEN\0ADOLPH"s, "WOLFESCHLEGELSTE"},
        {1, state_type, "TXSAN ANTONIO", "TXSAN AN"},
        {1, zip_type, "782051234", "78205"},
        {2, callsign_type, "Q  5N ", "N 5Q  "},
        {2, name_type, "\0"s, std::string(16, '\0')},
        {2, state_type, "  ", "  \0\0\0\0\0\0"s},
        {2, zip_type, "", std::string(5, '\0')},
        {3, callsign_type, "OLD4WB", "WB4OLD"},
    };
    for (auto& c : cases) {
        const built_record& r = set.records[c.record];
        EXPECT_EQ(sort_key(set, r, c.type), c.sort) << c.record << " " << c.type;
        EXPECT_EQ(index_key(set, r, c.type), c.index) << c.record << " " << c.type;
    }
}

TEST_F(Builder, SortsEachFileStablyAndRedirectsOnlyIntoTheCallsignFile)
{
    record_set set = records_of({
        "W1ABC,SMITH,,JOHN,,,,,,DALLAS,TX,75201",       // 0
        "K2ABC,SMITH,,ALICE,,,,,,DALLAS,TX,75201",      // 1
        "KA1ABC,SMITH,,JOHN,,,,,,AUSTIN,TX,78701",      // 2
        "W1AB,SMITHSON,,ALICE,,,,,,BOSTON,MA,02101",    // 3
        "AB1C,SMITH,,JOHN,,,,,,DALLAS,TX,75201",        // 4
        "WB4OLD,W1ABC",                                 // 5
        "N1ABC,ADAMS,,ZED,,,,,,,,",                     // 6
    });
    using order = std::vector<std::uint32_t>;
    // Suffix, digit, prefix: AB·1W· < ABC1K· (digit 2 sorts after 1) ...
    EXPECT_EQ(sorted_records(set, callsign_type), (order{3, 2, 6, 0, 1, 4, 5}));
    EXPECT_EQ(sorted_records(set, name_type), (order{6, 1, 0, 2, 4, 3}));
    EXPECT_EQ(sorted_records(set, state_type), (order{6, 3, 2, 0, 1, 4}));
    EXPECT_EQ(sorted_records(set, zip_type), (order{6, 3, 0, 1, 4, 2}));
}

TEST_F(Builder, EveryBlockKeyLetsTheSearchFindEveryRun)
{
    record_set set = records_of(block_records);
    for (int per_key : {1, 7, 10, 23, 64, 4096}) {
        for (bool crlf : {false, true}) {
            scratch_folder folder;
            build_options options;
            options.directory = folder.path;
            options.bytes_per_key = per_key;
            options.crlf = crlf;
            std::string reason;
            ASSERT_EQ(write_database(set, options, reason), 0) << reason;
            for (int type = 0; type < database_types; ++type) {
                SCOPED_TRACE("bytes per key " + std::to_string(per_key) + (crlf ? " crlf" : "") +
                             " type " + type_letters[type]);
                written_file f = read_back(folder.path, type);
                EXPECT_EQ(f.bytes_per_key, per_key);
                EXPECT_EQ(f.keylen, index_key_lengths[type]);
                std::size_t lines = type == callsign_type ? set.records.size()
                                                          : set.records.size() - set.redirects;
                std::size_t ends = static_cast<std::size_t>(std::count(f.data.begin(), f.data.end(), '\n'));
                EXPECT_EQ(ends, lines);
                EXPECT_EQ(static_cast<std::size_t>(std::count(f.data.begin(), f.data.end(), '\r')),
                          crlf ? lines : 0u);
                long expected_keys = std::max<long>(
                    2, (static_cast<long>(f.data.size()) + per_key - 1) / per_key);
                EXPECT_EQ(f.numkeys, expected_keys);
                for (std::size_t i = 1; i < f.keys.size(); ++i) {
                    if (type == callsign_type)
                        EXPECT_LE(in_index_order(f.raw_keys[i - 1]), in_index_order(f.raw_keys[i]));
                    else
                        EXPECT_LE(f.keys[i - 1], f.keys[i]);
                }
                check_blocks(set, f, type, block_requests(type));
            }
        }
    }
}

TEST_F(Builder, CrlfOffsetsCountTheCarriageReturns)
{
    // Lines of 24 characters: 25 bytes with LF, 26 with CR LF. Offset 50
    // starts the third line with LF but lies in the second with CR LF, and
    // the 104 bytes of CR LF lines need a third block.
    record_set set = records_of({"K1AA,AAAA", "K1BB,BBBB", "K1CC,CCCC", "K1DD,DDDD"});
    for (bool crlf : {false, true}) {
        scratch_folder folder;
        build_options options;
        options.directory = folder.path;
        options.bytes_per_key = 50;
        options.crlf = crlf;
        std::string reason;
        ASSERT_EQ(write_database(set, options, reason), 0) << reason;
        written_file f = read_back(folder.path, name_type);
        EXPECT_EQ(f.data.size(), crlf ? 104u : 100u);
        EXPECT_EQ(f.data.substr(0, 27), crlf ? "K 1AA ,AAAA,,,,,,,,,,,,,\r\nK" : "K 1AA ,AAAA,,,,,,,,,,,,,\nK ");
        EXPECT_EQ(f.keys, crlf ? (std::vector<std::string>{"AAAA", "BBBB", "DDDD"})
                               : (std::vector<std::string>{"AAAA", "CCCC"}));
    }
}

TEST_F(Builder, SmallAndRedirectOnlyFilesStillHaveTwoKeys)
{
    record_set set = records_of({"WB4OLD,KD4MID", "KD4MID,W4NEW"});
    scratch_folder folder;
    build_options options;
    options.directory = folder.path;
    std::string reason;
    ASSERT_EQ(write_database(set, options, reason), 0) << reason;
    written_file c = read_back(folder.path, callsign_type);
    EXPECT_EQ(c.data, "KD4MID,W4NEW\nWB4OLD,KD4MID\n");
    EXPECT_EQ(c.raw_keys, (std::vector<std::string>{"KD4MID", "WB4OLD"}));
    written_file n = read_back(folder.path, name_type);
    EXPECT_EQ(n.data, "");
    EXPECT_EQ(n.raw_keys, (std::vector<std::string>{std::string(16, '\0'), std::string(16, '\0')}));

    set = records_of({"W1ABC,SMITH"});
    ASSERT_EQ(write_database(set, options, reason), 0) << reason;
    written_file z = read_back(folder.path, zip_type);
    EXPECT_EQ(z.numkeys, 2);
    written_file one = read_back(folder.path, name_type);
    EXPECT_EQ(one.keys, (std::vector<std::string>{"SMITH", "SMITH"}));
}

TEST_F(Builder, RefusesLinesKavCannotReadWithFileLineAndReason)
{
    std::string long_field(128, 'X');
    std::string long_line = "W1ABC";
    for (int i = 1; i < 15; ++i)
        long_line += "," + std::string(i == 1 ? 120 : (i == state ? 2 : 10), 'Y');
    struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"W1ABCD,SMITH",
         "in.txt:3: callsign 'W1ABCD' does not fit the stored form (a prefix of 1 or 2 letters, "
         "a digit, a suffix of 1 to 3 letters)"},
        {",SMITH",
         "in.txt:3: callsign '' does not fit the stored form (a prefix of 1 or 2 letters, "
         "a digit, a suffix of 1 to 3 letters)"},
        {"W1ABC,A,B,C,D,E,F,G,H,I,J,K,L,M,N,O", "in.txt:3: more than 15 fields (16)"},
        {"W1ABC,SMITH,,JOHN,,,,,," + long_field,
         "in.txt:3: field 9 (city) is 128 characters long; at most 127 fit"},
        {long_line, "in.txt:3: line is 262 characters long as written; at most 254 fit"},
        {"W1ABC,SMITH,,,,,,,,DALLAS,TEX,75201",
         "in.txt:3: state 'TEX' is neither empty nor two characters"},
        {"W1ABC,SMITH,,,,,,,,DALLAS,T,75201",
         "in.txt:3: state 'T' is neither empty nor two characters"},
        {"W1ABC,SMI\tTH", "in.txt:3: control character (code 9) in field 1 (last name)"},
        {"W1ABC,KA1XYZ/PORTABLE",
         "in.txt:3: redirect record 'W 1ABC,KA1XYZ/PORTABLE' would be 23 characters long with "
         "its line feed; under 20 it is a redirect, longer it reads as a normal record"},
        {"W1ABC,KA1-XYZ", "in.txt:3: redirect target 'KA1-XYZ' is not a callsign"},
        {"W1ABC,W 1 AB", "in.txt:3: redirect target 'W 1 AB' is not a callsign"},
    };
    for (auto& c : cases) {
        record_set set;
        std::string reason;
        std::string text = "# comment\n\n" + c.line + "\nW2XYZ,JONES\n";
        EXPECT_EQ(add_input_text(set, "in.txt", text, reason), -1) << c.line;
        EXPECT_EQ(reason, c.message);
    }
    // Fields of exactly 127 and lines of exactly 254 characters fit; so
    // does a redirect of 19 characters with its line feed.
    std::string full = "W1ABC";
    for (int i = 1; i < 15; ++i)
        full += "," + std::string(i == 1 ? 127 : (i == 2 ? 107 : 0), 'Y');
    ASSERT_EQ(full.size(), 253u);
    record_set set;
    std::string reason;
    EXPECT_EQ(add_input_text(set, "in.txt", full + "\r\nW1ABC,KA1XYZ/PORT\n", reason), 0) << reason;
    ASSERT_EQ(set.records.size(), 2u);
    EXPECT_EQ(set.records[0].length, 254);
    EXPECT_EQ(set.records[1].length + 1, 19);
}

TEST_F(Builder, InputLinesMayEndInCrlfAndComeFromSeveralFiles)
{
    record_set set;
    std::string reason;
    ASSERT_EQ(add_input_text(set, "a.txt", "W1ABC,SMITH\r\n# note\r\n\r\nK2XY,JONES", reason), 0);
    ASSERT_EQ(add_input_text(set, "-", "N3Q,BROWN\n\x1a", reason), 0);
    ASSERT_EQ(set.records.size(), 3u);
    EXPECT_EQ(record_field_text(set, set.records[1], last_name), "JONES");
    EXPECT_EQ(record_field_text(set, set.records[2], last_name), "BROWN");
    EXPECT_EQ(add_input_text(set, "-", "N3Q,BROWN\nX,Y\n", reason), -1);
    EXPECT_EQ(reason.substr(0, 17), "standard input:2:");
    EXPECT_EQ(set.records.size(), 4u);   // the first line was taken before the refusal
}

TEST_F(Builder, CommandRefusesBadInputAndWritesNothing)
{
    scratch_folder folder;
    std::string bad = folder.path + "/bad.txt";
    std::ofstream(bad) << "W1ABC,SMITH\nW1ABCDE,JONES\n";
    std::string out = folder.path + "/out";
    const char* argv[] = {"kavbuild", "-o", out.c_str(), bad.c_str()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kavbuild_command(4, argv), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kavbuild: " + bad +
                       ":2: callsign 'W1ABCDE' does not fit the stored form (a prefix of 1 or 2 "
                       "letters, a digit, a suffix of 1 to 3 letters)\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    std::string empty = folder.path + "/empty.txt";
    std::ofstream(empty) << "# nothing\n\n";
    const char* argv2[] = {"kavbuild", "-o", out.c_str(), empty.c_str()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kavbuild_command(4, argv2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kavbuild: no records in the input\n");

    std::string missing = folder.path + "/missing.txt";
    const char* argv3[] = {"kavbuild", "-o", out.c_str(), missing.c_str()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kavbuild_command(4, argv3), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kavbuild: cannot read " + missing + ": No such file or directory\n");

    const char* argv5[] = {"kavbuild", "-o", out.c_str(), folder.path.c_str()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kavbuild_command(4, argv5), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kavbuild: cannot read " + folder.path + ": Is a directory\n");

    const char* argv4[] = {"kavbuild", "-o", out.c_str(), "--bytes-per-key", "10000000", bad.c_str()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kavbuild_command(6, argv4), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kavbuild: --bytes-per-key needs a number from 1 to 9999999\nTry 'kavbuild --help'.\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Builder, RefusesAnIndexThatWouldNotFitItsHeader)
{
    // 9999999 keys at most: 10 million one-byte blocks do not fit.
    record_set set;
    std::string reason;
    std::string line = "W1ABC," + std::string(127, 'N') + "," + std::string(100, 'S');
    const int lines = 40400;   // 248 bytes each with the line feed
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(add_record_line(set, line, reason), 0);
    scratch_folder folder;
    build_options options;
    options.directory = folder.path + "/out";
    options.bytes_per_key = 1;
    EXPECT_EQ(write_database(set, options, reason), -1);
    EXPECT_EQ(reason, "callbkc.dat would need " + std::to_string(lines * 248) +
                          " index keys; at most 9999999 fit the index header (use a larger "
                          "--bytes-per-key)");
    EXPECT_FALSE(std::filesystem::exists(options.directory));
}
