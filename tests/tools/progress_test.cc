// The progress line: shown on its own line by carriage returns, padded over
// a longer earlier text, shown at most four times a second, cleared away.
#include "progress.h"

#include <gtest/gtest.h>

TEST(Progress, RewritesOneLineAndClearsIt)
{
    progress_line progress;
    progress.enabled = true;
    testing::internal::CaptureStderr();
    show_progress(progress, "Reading EN.dat", 250, 1000, 12345, "lines");
    show_progress(progress, "Reading EN.dat", 500, 1000, 20000, "lines");   // too soon: not shown
    progress.last -= std::chrono::seconds(1);
    show_progress(progress, "Reading AM", 1000, 1000, 7, "lines");
    clear_progress(progress);
    clear_progress(progress);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\rReading EN.dat:  25% (12345 lines)"
              "\rReading AM: 100% (7 lines)        "
              "\r                                  \r");
}

TEST(Progress, DisabledLineWritesNothing)
{
    progress_line progress;
    testing::internal::CaptureStderr();
    show_progress(progress, "Reading HD.dat", 1, 2, 3, "lines");
    clear_progress(progress);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
