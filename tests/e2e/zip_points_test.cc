// kavbuild --zip-points run as a user runs it, and kav on the database it
// writes: the zip-point file changes nothing kav shows.
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "host_support.h"

namespace {

const std::string records =
    "W1AW,ARRL,,,,,,,225 MAIN ST,NEWINGTON,CT,06111\n"
    "K2ABC,JONES,,MARY,,50101,94100,,1 OAK RD,DALLAS,TX,75201,G,,\n";
const std::string gazetteer =
    "GEOID\tALAND\tINTPTLAT\tINTPTLONG   \r\n"
    "06111\t35290424\t41.686717\t-72.730264\r\n"
    "75201\t3671530\t32.789813\t-96.799590\r\n";

TEST(ZipPointsRun, KavbuildWritesTheFileAndKavShowsTheSame)
{
    temp_folder folder;
    std::string gaz = folder.write("gaz.txt", gazetteer);
    build_database(folder, "plain", records);
    build_database(folder, "points", records, {"--zip-points", gaz});
    EXPECT_EQ(folder.read("points/callbkzip.txt"),
              "#kav zip points 1 000002    \n"
              "06111 +41.686717 -072.730264\n"
              "75201 +32.789813 -096.799590\n");

    for (const char* words : {"w1aw", "z 06111", "s tx *", "n jones"}) {
        run_options options;
        options.args = {"-"};
        options.input = std::string(words) + "\n";
        options.env = database_folder_env(folder.path() + "/plain");
        run_result plain = run_kav(options);
        options.env = database_folder_env(folder.path() + "/points");
        run_result points = run_kav(options);
        EXPECT_EQ(points.status, 0);
        EXPECT_EQ(points.err, "");
        ASSERT_NE(plain.out.find("\n"), std::string::npos);
        // Only the folder named in the first line differs.
        EXPECT_EQ(points.out.substr(points.out.find("\n", 1)), plain.out.substr(plain.out.find("\n", 1)))
            << words;
    }

    run_options bad;
    std::string bad_gaz = folder.write("bad.txt", gazetteer + "7520\t1\t2\t3\n");
    std::string input = folder.write("in.txt", records);
    bad.args = {"-o", folder.path() + "/none", "--zip-points", bad_gaz, input};
    run_result refused = run_kavbuild(bad);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "kavbuild: " + bad_gaz + ":4: zip code '7520' is not five digits\n");
    EXPECT_EQ(refused.status, 1);
}

// The invented gazetteer of the sample compiles with the sample records,
// with a point for every five-digit zip code they hold.
TEST(ZipPointsRun, SampleGazetteerCoversTheSampleRecords)
{
    temp_folder folder;
    run_options options;
    std::string source = KAV_SOURCE_DIR;
    options.args = {"-o", folder.path() + "/db", "--zip-points", source + "/data/sample_zip_points.txt",
                    source + "/data/sample.txt"};
    run_result r = run_kavbuild(options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string points = folder.read("db/callbkzip.txt");
    std::string zips = folder.read("db/callbkz.dat");
    int records = 0;
    for (std::size_t at = 0; at < zips.size();) {
        std::size_t end = zips.find('\n', at);
        std::string line = zips.substr(at, end - at);
        at = end + 1;
        std::size_t field = 0;
        for (int i = 0; i < 11 && field != std::string::npos; ++i)
            field = line.find(',', field + 1);
        if (field == std::string::npos)
            continue;
        std::string zip = line.substr(field + 1, 5);
        if (zip.size() < 5 || zip.find_first_not_of("0123456789") != std::string::npos)
            continue;
        ++records;
        EXPECT_NE(points.find("\n" + zip + " "), std::string::npos) << line;
    }
    EXPECT_GT(records, 300);
}

}  // namespace
