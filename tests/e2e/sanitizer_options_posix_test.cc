// The programs that the end-to-end tests run get the sanitizers' settings
// of the test's own environment: in the sanitized pass a report in kav or
// kavbuild must end it with the status those settings name and be written
// where the check collects reports, whatever the test compares.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

TEST(SanitizerOptions, ReachTheProgramRun)
{
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* before = std::getenv(name);
        std::string value = before ? before : "exitcode=99";
        if (!before)
            setenv(name, value.c_str(), 1);
        run_options options;
        run_result r = run_program("/usr/bin/env", options);
        if (!before)
            unsetenv(name);
        EXPECT_NE(r.out.find(std::string(name) + "=" + value + "\n"), std::string::npos)
            << name << " not passed on:\n" << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

TEST(SanitizerOptions, GivenSettingsWin)
{
    run_options options;
    options.env = {"ASAN_OPTIONS=verbosity=0"};
    run_result r = run_program("/usr/bin/env", options);
    EXPECT_NE(r.out.find("ASAN_OPTIONS=verbosity=0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ASAN_OPTIONS=", r.out.find("ASAN_OPTIONS=") + 1), std::string::npos) << r.out;
}

}  // namespace
