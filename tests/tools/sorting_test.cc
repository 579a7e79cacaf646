// The order of each data file: sort and index keys, stable sorts, redirects
// only in the callsign file.
#include "sorting.h"

#include "builder_fixture.h"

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

// Many records whose keys differ in every byte, or only in some, with many
// ties: each file's order is that of its sort keys, ties in input order.
TEST_F(Builder, LargeSetsSortAsTheirKeysWithTiesInInputOrder)
{
    const char* lasts[] = {"SMITH", "SMITHSON", "SMITH-JONES", "A", "ZZZZZZZZZZ", ""};
    const char* cities[] = {"DALLAS", "DALLASTOWN", "AUSTIN", ""};
    const char* states[] = {"TX", "MA", ""};
    const char* zips[] = {"75201", "752011234", "752011235", "K1A 0B1", "", "78701"};
    std::vector<std::string> lines;
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string call;
        call += static_cast<char>('A' + next(26));
        if (next(2))
            call += static_cast<char>('A' + next(26));
        call += static_cast<char>('0' + next(10));
        for (std::uint32_t k = 0, n = 1 + next(3); k < n; ++k)
            call += static_cast<char>('A' + next(26));
        lines.push_back(call + "," + lasts[next(6)] + ",," + (next(2) ? "JOHN" : "ALICE") +
                        ",,,,,," + cities[next(4)] + "," + states[next(3)] + "," + zips[next(6)]);
    }
    std::vector<std::string_view> views(lines.begin(), lines.end());
    record_set set;
    std::string reason;
    for (std::string_view line : views)
        ASSERT_EQ(add_record_line(set, line, reason), 0) << line << ": " << reason;
    for (int type = 0; type < database_types; ++type) {
        std::vector<std::uint32_t> expected(set.records.size());
        for (std::uint32_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t x, std::uint32_t y) {
            return sort_key(set, set.records[x], type) < sort_key(set, set.records[y], type);
        });
        EXPECT_EQ(sorted_records(set, type), expected) << "type " << type;
    }
}
