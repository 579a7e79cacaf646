// kavbuild's command line: inputs in CR LF and from several files, and bad
// input refused with nothing written.
#include "command.h"

#include "builder_fixture.h"

// Two texts are added to one set under their own names, which shows that records pile up across
// calls in input order. The note, the blank line and the lone \x1a yield no record, and a last
// line without a line feed still counts.
TEST_F(Builder, InputLinesMayEndInCrlfAndComeFromSeveralFiles)
{
    record_set set;
    std::string reason;
    ASSERT_EQ(add_input_text(set, "a.txt", "W1ABC,SMITH\r\n# note\r\n\r\nK2XY,JONES", reason), 0);
    ASSERT_EQ(add_input_text(set, "-", "N3Q,BROWN\n\x1a", reason), 0);
    ASSERT_EQ(set.records.size(), 3u);
    EXPECT_EQ(record_field_text(set, set.records[1], last_name), "JONES");
    EXPECT_EQ(record_field_text(set, set.records[2], last_name), "BROWN");
    // The name "-" is shown as "standard input" in the reason; with ":2:" for the line of X,Y that
    // makes the 17 characters compared.
    EXPECT_EQ(add_input_text(set, "-", "N3Q,BROWN\nX,Y\n", reason), -1);
    EXPECT_EQ(reason.substr(0, 17), "standard input:2:");
    EXPECT_EQ(set.records.size(), 4u);   // the first line was taken before the refusal
}

// Each case expects status 1 and the exact text on standard error. They share one output path, so
// the last check that it does not exist covers all the cases.
TEST_F(Builder, CommandRefusesBadInputAndWritesNothing)
{
    scratch_folder folder;
    std::string bad = folder.path + "/bad.txt";
    // The first line is good, so a record already taken must not lead to any output.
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

    // One above the limit of 9999999. The input is bad.txt, yet the option's message is expected,
    // without the one about its second line.
    const char* argv4[] = {"kavbuild", "-o", out.c_str(), "--bytes-per-key", "10000000", bad.c_str()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(kavbuild_command(6, argv4), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kavbuild: --bytes-per-key needs a number from 1 to 9999999\nTry 'kavbuild --help'.\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}
