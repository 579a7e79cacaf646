// The zip-point file: degrees read and written, the file as written, and its
// search and scan against the points it was made from.
#include "zip_points.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host_support.h"
#include "platform/platform.h"
#include "tools/scratch_folder.h"

namespace {

class ZipPoints : public testing::Test {
protected:
    void SetUp() override { platform = default_platform(); }
    void TearDown() override { close_zip_points(points); }

    // Writes a zip-point file, closing the one open first unless asked to
    // keep it: Windows rewrites no file that is open or mapped.
    std::string place(const std::string& text, bool keep_open = false)
    {
        if (!keep_open)
            close_zip_points(points);
        std::string path = folder.path + "/callbkzip.txt";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    scratch_folder folder;
    zip_points points;
    std::string reason;
};

// Reads of handles that are not the host's own: the file is not mapped, so
// searches read through their streams.
long reading_elsewhere(int handle, void* buffer, unsigned long count)
{
    return default_platform().read_handle(handle, buffer, count);
}

zip_point point_of(const char* zip, std::int32_t latitude, std::int32_t longitude)
{
    zip_point point;
    std::snprintf(point.zip, sizeof point.zip, "%s", zip);
    point.latitude = latitude;
    point.longitude = longitude;
    return point;
}

TEST_F(ZipPoints, ReadsDegreesRoundedToMillionths)
{
    struct {
        const char* text;
        int limit;
        int result;
        std::int32_t value;
    } cases[] = {
        {"41.714775", 90, 0, 41714775},
        {"-72.727260", 180, 0, -72727260},
        {"+18.18", 90, 0, 18180000},
        {"42", 90, 0, 42000000},
        {"42.", 90, 0, 42000000},
        {"-0.0000004", 90, 0, 0},
        {"0.0000005", 90, 0, 1},
        {"-12.3456785", 90, 0, -12345679},
        {"90", 90, 0, 90000000},
        {"-180.000000", 180, 0, -180000000},
        {"90.000001", 90, -1, 0},
        {"-180.0000005", 180, -1, 0},
        {"1000", 180, -1, 0},
        {"", 90, -1, 0},
        {"-", 90, -1, 0},
        {".5", 90, -1, 0},
        {"1.2.3", 90, -1, 0},
        {"4 1", 90, -1, 0},
        {"41.7N", 90, -1, 0},
        {"1e2", 180, -1, 0},
    };
    for (auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(parse_degrees(c.text, c.limit, value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(ZipPoints, WritesDegreesWithFourDecimals)
{
    struct {
        std::int32_t value;
        const char* text;
    } cases[] = {
        {41714775, "41.7148"}, {-72727260, "-72.7273"}, {-72727249, "-72.7272"},
        {0, "0.0000"},         {-49, "0.0000"},         {-50, "-0.0001"},
        {90000000, "90.0000"}, {-180000000, "-180.0000"}, {99999950, "100.0000"},
    };
    for (auto& c : cases)
        EXPECT_EQ(degrees_text(c.value), c.text) << c.value;
}

TEST_F(ZipPoints, FileHasAHeaderAndFixedWidthLines)
{
    std::string text = zip_points_text({point_of("00601", 18180555, -66749961),
                                        point_of("06111", 41714775, -72727260),
                                        point_of("96813", -1, 180000000)});
    EXPECT_EQ(text,
              "#kav zip points 1 000003    \n"
              "00601 +18.180555 -066.749961\n"
              "06111 +41.714775 -072.727260\n"
              "96813 -00.000001 +180.000000\n");
}

// A file of many points in random places, searched for every code and for
// codes it lacks, and scanned whole, against the points themselves.
TEST_F(ZipPoints, FindsEveryZipCodeAndScansThemInOrder)
{
    std::mt19937 random(16);
    for (bool mapped : {true, false})
    for (long count : {1L, 2L, 63L, 64L, 65L, 129L, 5000L}) {
        SCOPED_TRACE(std::to_string(count) + (mapped ? " mapped" : " read"));
        platform = default_platform();
        if (!mapped)
            platform.read_handle = reading_elsewhere;
        std::vector<zip_point> made;
        std::vector<bool> present(most_zip_points, false);
        std::uniform_int_distribution<long> code(0, most_zip_points - 1);
        for (long chosen = 0; chosen < count;) {
            std::vector<bool>::reference slot = present[static_cast<std::size_t>(code(random))];
            chosen += slot ? 0 : 1;
            slot = true;
        }
        std::uniform_int_distribution<std::int32_t> latitude(-90000000, 90000000);
        std::uniform_int_distribution<std::int32_t> longitude(-180000000, 180000000);
        for (long c = 0; c < most_zip_points; ++c) {
            if (!present[static_cast<std::size_t>(c)])
                continue;
            char zip[8];
            std::snprintf(zip, sizeof zip, "%05ld", c);
            made.push_back(point_of(zip, latitude(random), longitude(random)));
        }
        ASSERT_EQ(open_zip_points(place(zip_points_text(made)), points, reason),
                  points_file::opened)
            << reason;
        EXPECT_EQ(points.count, count);
        EXPECT_EQ(points.view != nullptr, mapped);
        for (const zip_point& expected : made) {
            zip_point found;
            ASSERT_EQ(find_zip_point(points, points.stream, std::string(expected.zip) + "-1234", found),
                      point_result::found)
                << expected.zip;
            EXPECT_STREQ(found.zip, expected.zip);
            EXPECT_EQ(found.latitude, expected.latitude);
            EXPECT_EQ(found.longitude, expected.longitude);
        }
        for (long c = 0; c < most_zip_points; c += 97) {
            if (present[static_cast<std::size_t>(c)])
                continue;
            char zip[8];
            std::snprintf(zip, sizeof zip, "%05ld", c);
            zip_point found;
            EXPECT_EQ(find_zip_point(points, points.stream, zip, found), point_result::not_found) << zip;
        }
        // A stream of its own for another thread finds the same.
        std::FILE* other = open_zip_points_stream(points);
        ASSERT_NE(other, nullptr);
        zip_point found;
        EXPECT_EQ(find_zip_point(points, other, made.back().zip, found), point_result::found);
        EXPECT_EQ(found.latitude, made.back().latitude);
        platform.close_stream(other);
        std::vector<zip_point> scanned;
        auto keep = [](void* context, const zip_point& point) {
            static_cast<std::vector<zip_point>*>(context)->push_back(point);
            return 0;
        };
        EXPECT_EQ(scan_zip_points(points, points.stream, keep, &scanned), 0);
        ASSERT_EQ(scanned.size(), made.size());
        for (std::size_t i = 0; i < made.size(); ++i)
            EXPECT_STREQ(scanned[i].zip, made[i].zip);
    }
}

TEST_F(ZipPoints, TextsWithoutAZipCodeFindNothingAndAScanCanStop)
{
    ASSERT_EQ(open_zip_points(place(zip_points_text({point_of("06111", 1, 2),
                                                     point_of("12345", 3, 4)})),
                              points, reason),
              points_file::opened);
    for (const char* text : {"", "0611", "O6111", " 06111", "6111", "99999", "00000"}) {
        zip_point found;
        EXPECT_EQ(find_zip_point(points, points.stream, text, found), point_result::not_found) << text;
    }
    int seen = 0;
    auto first_only = [](void* context, const zip_point&) {
        ++*static_cast<int*>(context);
        return 1;
    };
    EXPECT_EQ(scan_zip_points(points, points.stream, first_only, &seen), 1);
    EXPECT_EQ(seen, 1);
}

TEST_F(ZipPoints, LocatesARecordsZipCodeByItsFirstFiveDigits)
{
    ASSERT_EQ(open_zip_points(place(zip_points_text({point_of("06111", 41686717, -72730264),
                                                     point_of("96813", 21316840, -157848490)})),
                              points, reason),
              points_file::opened);
    struct {
        const char* zip_field;
        point_result result;
        const char* latitude;
        const char* longitude;
        const char* gridsquare;
    } cases[] = {
        {"06111", point_result::found, "41.6867", "-72.7303", "FN31pq"},
        {"061112345", point_result::found, "41.6867", "-72.7303", "FN31pq"},
        {"06111-2345", point_result::found, "41.6867", "-72.7303", "FN31pq"},
        {"96813", point_result::found, "21.3168", "-157.8485", "BL11bh"},
        {"06112", point_result::not_found, "", "", ""},
        {"0611", point_result::not_found, "", "", ""},
        {"", point_result::not_found, "", "", ""},
    };
    for (auto& c : cases) {
        zip_location location{"x", "y", "z"};
        EXPECT_EQ(locate_zip(points, points.stream, c.zip_field, location), c.result) << c.zip_field;
        EXPECT_EQ(location.latitude, c.latitude) << c.zip_field;
        EXPECT_EQ(location.longitude, c.longitude) << c.zip_field;
        EXPECT_EQ(location.gridsquare, c.gridsquare) << c.zip_field;
    }
    zip_location none{"x", "y", "z"};
    EXPECT_EQ(locate_zip(zip_points{}, nullptr, "06111", none), point_result::not_found);
    EXPECT_EQ(none.gridsquare, "");
}

TEST_F(ZipPoints, AnotherStreamIsRefusedWhenTheFileWasReplaced)
{
    SKIP_ON_WINDOWS("a file that is open or mapped cannot be replaced there");
    ASSERT_EQ(open_zip_points(place(zip_points_text({point_of("06111", 1, 2),
                                                     point_of("12345", 3, 4)})),
                              points, reason),
              points_file::opened);
    place(zip_points_text({point_of("06111", 1, 2)}), true);
    EXPECT_EQ(open_zip_points_stream(points), nullptr);
    place(zip_points_text({point_of("06112", 1, 2), point_of("12345", 3, 4)}), true);
    EXPECT_EQ(open_zip_points_stream(points), nullptr);
    place(zip_points_text({point_of("06111", 5, 6), point_of("12345", 7, 8)}), true);
    std::FILE* stream = open_zip_points_stream(points);
    ASSERT_NE(stream, nullptr);
    platform.close_stream(stream);
    std::filesystem::remove(points.path);
    EXPECT_EQ(open_zip_points_stream(points), nullptr);
    EXPECT_EQ(open_zip_points_stream(zip_points{}), nullptr);
}

TEST_F(ZipPoints, MissingFileIsNoneAndDamagedFilesAreRefused)
{
    EXPECT_EQ(open_zip_points(folder.path + "/none.txt", points, reason), points_file::none);
    std::string good = zip_points_text({point_of("06111", 41714775, -72727260),
                                        point_of("12345", 3, 4)});
    std::string path = folder.path + "/callbkzip.txt";
    struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", path + " is not a zip-point file"},
        {"06111 +41.714775 -072.727260\n", path + " is not a zip-point file"},
        {"#kav zip points 2 000001    \n06111 +41.714775 -072.727260\n",
         path + " is not a zip-point file"},
        {"#kav zip points 1 000001   x\n06111 +41.714775 -072.727260\n",
         path + " is not a zip-point file"},
        {good.substr(0, good.size() - 1),
         path + " is damaged: its header tells of 2 zip codes, which take 87 bytes, but it has 86"},
        {good + "\n", path +
                          " is damaged: its header tells of 2 zip codes, which take 87 bytes, but "
                          "it has 88"},
        {"#kav zip points 1 000001    \n06111 +41.714775 -072.72726x\n",
         path + " is damaged at line 2"},
        {"#kav zip points 1 000001    \n06111 +91.000000 -072.727260\n",
         path + " is damaged at line 2"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(open_zip_points(place(c.text), points, reason), points_file::failed) << c.text;
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(points.stream, nullptr);
    }
    // A damaged line inside a block is found when it is read.
    std::string inside = good;
    inside[zip_point_line_size * 2 + 8] = 'x';
    ASSERT_EQ(open_zip_points(place(inside), points, reason), points_file::opened) << reason;
    zip_point found;
    EXPECT_EQ(find_zip_point(points, points.stream, "06111", found), point_result::found);
    EXPECT_EQ(find_zip_point(points, points.stream, "12345", found), point_result::failed);
    auto all = [](void*, const zip_point&) { return 0; };
    EXPECT_EQ(scan_zip_points(points, points.stream, all, nullptr), -1);
}

}  // namespace
