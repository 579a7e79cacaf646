// Platform layer, the printer: the KAVPRN file, the spooler on PATH or its
// absence, a spooler that ends badly, and the end of the process that waits
// for it.
#include "platform/platform.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform_fixture.h"

namespace {

TEST_F(Platform, PrinterWritesTheKavprnFile)
{
    std::string device = folder.at("Printer Out.txt");
    set_env("KAVPRN", device);
    write_file(device, "old contents\n");
    std::FILE* printer = platform.open_printer();
    ASSERT_NE(printer, nullptr);
    std::fputs("W1AW\n", printer);
    EXPECT_EQ(platform.close_printer(printer), 0);
    EXPECT_EQ(read_file(device), "W1AW\n");

    fake_env = {};
    set_env("KAVPRN", folder.at("no such folder/prn"));
    errno = 0;
    EXPECT_EQ(platform.open_printer(), nullptr);
    EXPECT_EQ(last_error(), ENOENT);
}

TEST_F(Platform, PrinterWithoutSpoolerFailsWithEnoent)
{
    std::filesystem::create_directories(folder.at("bin"));
    write_file(folder.at("bin/lpr.sh"), "not the spooler\n");
    for (const char* kavprn : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        fake_env = {};
        if (kavprn)
            set_env("KAVPRN", kavprn);
        set_env("PATH", folder.at("bin") + ":" + folder.at("missing"));
        errno = 0;
        EXPECT_EQ(platform.open_printer(), nullptr);
        EXPECT_EQ(last_error(), ENOENT);
    }
}

TEST_F(Platform, PrinterPipesToTheSpooler)
{
    write_script(folder.at("bin/lpr"), "exec /bin/cat > '" + folder.at("printed.txt") + "'\n");
    set_env("PATH", folder.at("missing") + ":" + folder.at("bin"));
    std::string listing;
    for (int i = 0; i < 5000; ++i)
        listing += "W" + std::to_string(i) + "AW  JOHN Q PUBLIC  225 MAIN ST  NEWINGTON CT\n";

    std::FILE* printer = platform.open_printer();
    ASSERT_NE(printer, nullptr);
    std::fwrite(listing.data(), 1, listing.size(), printer);
    EXPECT_EQ(platform.close_printer(printer), 0);
    EXPECT_EQ(read_file(folder.at("printed.txt")), listing);
}

TEST_F(Platform, SpoolerThatDiesGivesAnError)
{
    write_script(folder.at("bin/lpr"), "exit 0\n");
    set_env("PATH", folder.at("bin"));
    std::FILE* printer = platform.open_printer();
    ASSERT_NE(printer, nullptr);
    std::string listing(1 << 20, 'x');
    EXPECT_LT(std::fwrite(listing.data(), 1, listing.size(), printer), listing.size());
    EXPECT_EQ(last_error(), EPIPE);
    EXPECT_NE(std::ferror(printer), 0);
    EXPECT_NE(platform.close_printer(printer), 0);

    // Once the printer is closed, a broken pipe is what it was before.
    struct sigaction action;
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);

    write_script(folder.at("bin/lpr"), "/bin/cat > /dev/null\nexit 3\n");
    printer = platform.open_printer();
    ASSERT_NE(printer, nullptr);
    std::fputs("W1AW\n", printer);
    EXPECT_NE(platform.close_printer(printer), 0);
}

TEST_F(Platform, ExitWaitsForTheSpooler)
{
    std::string part = folder.at("part.txt");
    std::string printed = folder.at("printed.txt");
    write_script(folder.at("bin/lpr"),
                 "/bin/cat > '" + part + "'\n/bin/sleep 0.3\n/bin/mv '" + part + "' '" + printed + "'\n");
    set_env("PATH", folder.at("bin"));
    EXPECT_EXIT(
        {
            std::FILE* printer = platform.open_printer();
            if (printer)
                std::fputs("W1AW\n", printer);
            platform.exit_process(printer ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(printed), "W1AW\n");
}

}  // namespace
