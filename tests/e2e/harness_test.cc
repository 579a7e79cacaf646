// The harness itself: output, errors, status and standard input arrive.
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include "host_support.h"

TEST(Harness, CapturesOutputErrorsStatusAndInput)
{
    SKIP_ON_WINDOWS("runs /bin/sh");
    run_options options;
    options.args = {"-c", "cat; echo err >&2; exit 3"};
    options.input = "hello\n";
    run_result r = run_program("/bin/sh", options);
    EXPECT_EQ(r.out, "hello\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.status, 3);
}
