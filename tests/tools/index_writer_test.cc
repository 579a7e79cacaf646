// The data files and indexes as written: the key of every block, CR LF
// offsets, two keys at the least.
#include "index_writer.h"

#include "builder_fixture.h"

// Writes one record set with six block sizes and both line ends, reads each file pair back and
// checks sizes, key counts and key order before check_blocks tries the searches themselves.
TEST_F(Builder, EveryBlockKeyLetsTheSearchFindEveryRun)
{
    record_set set = records_of(block_records);
    // A size of 1 puts a key at every byte of the file, while 4096 exceeds each whole file here
    // and so tests the minimum of two keys.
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
                // Redirects such as WB4OLD,KD4MID go to the callsign file alone: of the 12 records
                // it has 12 lines and the other three files 10 each.
                std::size_t lines = type == callsign_type ? set.records.size()
                                                          : set.records.size() - set.redirects;
                std::size_t ends = static_cast<std::size_t>(std::count(f.data.begin(), f.data.end(), '\n'));
                EXPECT_EQ(ends, lines);
                EXPECT_EQ(static_cast<std::size_t>(std::count(f.data.begin(), f.data.end(), '\r')),
                          crlf ? lines : 0u);
                // Rounds up so that a partly filled last block has its key: 104 bytes at 50 per
                // key give 153 / 50 = 3.
                long expected_keys = std::max<long>(
                    2, (static_cast<long>(f.data.size()) + per_key - 1) / per_key);
                EXPECT_EQ(f.numkeys, expected_keys);
                // Neighbouring blocks may begin in the same line and then have equal keys, so the
                // order is not strict. Callsign keys are compared suffix first, and from the raw
                // keys, since the reordering needs all six characters.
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
        // With CR LF the keys stand for offsets 0, 50 and 100; the fourth line covers bytes 78 to
        // 103, so the third key is DDDD.
        EXPECT_EQ(f.keys, crlf ? (std::vector<std::string>{"AAAA", "BBBB", "DDDD"})
                               : (std::vector<std::string>{"AAAA", "CCCC"}));
    }
}

// An index has two keys even when its data file has one line or none.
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
    // Both records are redirects, so the name file is empty and its two keys are all NUL.
    written_file n = read_back(folder.path, name_type);
    EXPECT_EQ(n.data, "");
    EXPECT_EQ(n.raw_keys, (std::vector<std::string>{std::string(16, '\0'), std::string(16, '\0')}));

    // The second build goes to the same folder and has to replace the first one's files.
    set = records_of({"W1ABC,SMITH"});
    ASSERT_EQ(write_database(set, options, reason), 0) << reason;
    written_file z = read_back(folder.path, zip_type);
    EXPECT_EQ(z.numkeys, 2);
    // With a single line in the file, the second key repeats that line's key.
    written_file one = read_back(folder.path, name_type);
    EXPECT_EQ(one.keys, (std::vector<std::string>{"SMITH", "SMITH"}));
}
