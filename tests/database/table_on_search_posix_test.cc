// Key tables and data buffers left to their first search: the load opens
// each index and checks its header and length as ever, keeps a table that
// can be mapped unmapped with its file held open, and the first search maps
// it and gives the data stream its buffer; an index too short for its table
// is still refused at the load.
#include "database/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/test_disc.h"
#include "platform/platform_fixture.h"

namespace {

class TableOnSearch : public Platform {
protected:
    void SetUp() override
    {
        Platform::SetUp();
        set_env("KAV_DRIVE_C", folder.path());
        for (char type : {'c', 'n', 's', 'z'}) {
            std::string base = folder.at(std::string("callbk/callbk") + type);
            write_file(base + ".idx", index_file(64, {"AAA", "MMM"}, 3));
            write_file(base + ".dat", std::string("line of ") + type + "\n");
        }
        database = {};
        database.map_when_searched = 1;
    }
    void TearDown() override
    {
        release_database();
        Platform::TearDown();
    }
    int locate(database_fault& fault)
    {
        return locate_database(database, "callbk", 'c', 'C', nullptr, nullptr, fault);
    }
};

TEST_F(TableOnSearch, TablesAreMappedByTheirFirstSearch)
{
    database_fault fault;
    ASSERT_EQ(locate(fault), 0) << fault_message(fault);
    for (database_file& entry : database.files) {
        EXPECT_EQ(entry.keys, nullptr);
        EXPECT_GE(entry.table_handle, 0);
        EXPECT_EQ(entry.numkeys, 2);
        EXPECT_NE(entry.data_stream, nullptr);
        EXPECT_EQ(entry.stream_buffered, 0);
    }
    database_file& names = database.files[1];
    ASSERT_EQ(load_key_table(database, names, fault), 0) << fault_message(fault);
    ASSERT_NE(names.keys, nullptr);
    EXPECT_NE(names.key_view, nullptr);
    EXPECT_EQ(names.table_handle, -1);
    EXPECT_EQ(std::string(names.keys, 6), "AAAMMM");
    // Once there, it stays; the other tables still wait.
    const char* keys = names.keys;
    ASSERT_EQ(load_key_table(database, names, fault), 0);
    EXPECT_EQ(names.keys, keys);
    EXPECT_EQ(database.files[0].keys, nullptr);
    buffer_data_stream(names);
    EXPECT_EQ(names.stream_buffered, 1);
    char line[32] = {};
    EXPECT_EQ(read_text_line(names.data_stream, line, sizeof line), 10);
    EXPECT_STREQ(line, "line of n\n");
}

TEST_F(TableOnSearch, ShortTableIsStillRefusedAtTheLoad)
{
    std::string index = index_file(64, {"AAA", "MMM"}, 3);
    write_file(folder.at("callbk/callbks.idx"), index.substr(0, index.size() - 2));
    database_fault fault;
    EXPECT_EQ(locate(fault), 1);
    EXPECT_EQ(fault_message(fault),
              "IO ERROR - TERMINATING! Short read on file C:\\callbk\\callbks.idx - Reading Index"
              " - wanted 6 got 4\n");
}

}  // namespace
