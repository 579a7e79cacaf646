// The database compiler: an index that would not fit its header refused
// before any file is made.
#include "builder.h"

#include "builder_fixture.h"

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
