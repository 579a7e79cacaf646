// Output that is lost is never a success: standard output on a full disc,
// an output file or printer that cannot be written, and a spooler that ends
// badly are told on standard error, the other destinations are still
// written, and the run ends with status 1 in every mode and however it
// ends. A closed pipe still ends kav quietly by SIGPIPE.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string prompt = "KAV! [? for help] -> ";
const std::string screen_lost =
    std::string("Error: cannot write to standard output - ") + std::strerror(ENOSPC) + "\n";

const std::string w1abc = "W1ABC,SMITH,,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n";
const std::string k2abc = "K2ABC,JONES,,MARY,,50101,94100,,1 OAK RD,DALLAS,TX,75201,G,,\n";

class LostOutput : public drive_c_database {
protected:
    void SetUp() override { place_database(w1abc + k2abc); }

    // kav with its standard output on /dev/full; standard error is caught.
    run_result run_full(const std::string& input, const std::vector<std::string>& args)
    {
        run_options o = options;
        o.input = input;
        o.args = {"-c", "exec \"$0\" \"$@\" > /dev/full", KAV_BINARY};
        o.args.insert(o.args.end(), args.begin(), args.end());
        return run_program("/bin/sh", o);
    }

    // A spooler on PATH that takes the listing and ends with status 3.
    void use_failing_spooler()
    {
        folder.write("bin/lpr", "#!/bin/sh\ncat > /dev/null\nexit 3\n");
        ::chmod((folder.path() + "/bin/lpr").c_str(), 0755);
        options.env.push_back("PATH=" + folder.path() + "/bin:/usr/bin:/bin");
    }
};

// Every mode, and every way of ending: the first failed write is told once,
// and the status is 1 where the run would have ended with 0.
TEST_F(LostOutput, FullStandardOutputInEveryMode)
{
    struct {
        std::vector<std::string> args;
        const char* input;
    } cases[] = {
        {{"m", "5", "s", "tx", "*"}, ""},   // one-shot
        {{"w9zzz"}, ""},                    // a miss message is output too
        {{"-"}, "w1abc\nq\nw1abc\n"},       // Q
        {{"-"}, "w1abc\n"},                 // end of input
        {{"-"}, "s tx\n"},                  // end of input at a search prompt
        {{}, "w1abc\nx\n"},                 // interactive, X
        {{"--help"}, ""},
        {{"--version"}, ""},
    };
    for (auto& c : cases) {
        run_result r = run_full(c.input, c.args);
        std::string shown = c.args.empty() ? "" : c.args[0];
        EXPECT_EQ(r.err, screen_lost) << shown << " " << c.input;
        EXPECT_EQ(r.status, 1) << shown << " " << c.input;
    }
}

// The statuses of the fatal ends stay as they are.
TEST_F(LostOutput, FatalStatusesAreKept)
{
    options.env.push_back("KAVDRV=Q");
    run_result r = run_full("", {});   // the banner is lost, then no database
    EXPECT_EQ(r.err, screen_lost + "ERROR! Cannot find data file <Q:\\callbk\\callbkc.idx>\n");
    EXPECT_EQ(r.status, 2);

    r = run_full("", {"--x"});
    EXPECT_EQ(r.err, "kav: unknown option '--x' (kav --help lists the options)\n");
    EXPECT_EQ(r.status, 2);
}

// An output file, a printer file and a spooler that fail: told on standard
// error, the screen still gets every record, status 1; in one-shot,
// standard-input and interactive mode.
TEST_F(LostOutput, FileAndPrinterFailuresEndWithStatusOne)
{
    std::filesystem::create_symlink("/dev/full", folder.path() + "/work/full");
    const std::string file_lost =
        std::string("Error: cannot write to output file <full> - ") + std::strerror(ENOSPC) + "\n";
    const std::string printer_lost =
        std::string("Error: cannot write to printer - ") + std::strerror(ENOSPC) + "\n";
    const std::string raw = "Using raw database format at 22 records/page.\n";
    const std::string file_on = "Output will be saved in file [full].\n";
    const std::string screen_on = "All records matched will be displayed on screen.\n";
    const std::string pause_off = "Non-Stop selected, output will not pause.\n";

    // The file switches the screen off; M 3 switches it on, with pausing,
    // which M 8 switches off again.
    run_result r = run("", {"m", "5", "m", "2", "full", "m", "3", "m", "8", "abc"});
    EXPECT_EQ(r.out, located + w1abc + k2abc);
    EXPECT_EQ(r.err, file_lost);
    EXPECT_EQ(r.status, 1);

    r = run("m 5\nm 2 full\nm 3\nm 8\nabc\n", {"-"});
    EXPECT_EQ(r.out, located + raw + file_on + screen_on + pause_off + w1abc + k2abc);
    EXPECT_EQ(r.err, file_lost);
    EXPECT_EQ(r.status, 1);

    r = run("m 5\nm 2 full\nm 2\nw1abc\nq\n");
    EXPECT_NE(r.out.find(prompt + "\n" + w1abc + "\n1 Records found.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");   // nothing was written to it
    EXPECT_EQ(r.status, 0);

    options.env.push_back("KAVPRN=/dev/full");
    r = run("", {"m", "5", "m", "1", "w1abc"});
    EXPECT_EQ(r.out, located + w1abc);
    EXPECT_EQ(r.err, printer_lost);
    EXPECT_EQ(r.status, 1);

    r = run("m 5\nm 1\nw1abc\nq\n");
    EXPECT_NE(r.out.find(w1abc + "\n1 Records found.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, printer_lost);
    EXPECT_EQ(r.status, 1);
}

// The spooler's end is known when the printer is closed: by M 1, or at the
// end of the run. Each opening that lost its listing is told once.
TEST_F(LostOutput, SpoolerThatEndsBadly)
{
    use_failing_spooler();
    const std::string spooler_lost =
        std::string("Error: cannot write to printer - ") + std::strerror(EIO) + "\n";

    run_result r = run("", {"m", "5", "m", "1", "w1abc"});
    EXPECT_EQ(r.out, located + w1abc);
    EXPECT_EQ(r.err, spooler_lost);
    EXPECT_EQ(r.status, 1);

    r = run("m 5\nm 1\nw1abc\nm 1\nk2abc\nm 1\nk2abc\n", {"-"});
    EXPECT_EQ(r.out, located + "Using raw database format at 22 records/page.\n" + "Printer ON\n" +
                         w1abc + "Printer OFF\n" + k2abc + "Printer ON\n" + k2abc);
    EXPECT_EQ(r.err, spooler_lost + spooler_lost);
    EXPECT_EQ(r.status, 1);
}

// A run whose output all arrived ends as before, with a spooler that ends
// well too.
TEST_F(LostOutput, IntactRunsEndWithZero)
{
    folder.write("bin/lpr", "#!/bin/sh\ncat > /dev/null\n");
    ::chmod((folder.path() + "/bin/lpr").c_str(), 0755);
    options.env.push_back("PATH=" + folder.path() + "/bin:/usr/bin:/bin");
    for (auto args : {std::vector<std::string>{"m", "1", "m", "5", "abc"},
                      std::vector<std::string>{"m", "2", "out.txt", "w1abc"},
                      std::vector<std::string>{"w9zzz"}}) {
        run_result r = run("", args);
        EXPECT_EQ(r.err, "") << args.back();
        EXPECT_EQ(r.status, 0) << args.back();
    }
    EXPECT_NE(folder.read("work/out.txt").find("W1ABC"), std::string::npos);
}

// kav writing into a pipe whose reader has gone ends by SIGPIPE, quietly,
// like every filter. The test's own process ignores SIGPIPE, which a child
// would inherit, so the child takes the default back before it starts kav.
TEST_F(LostOutput, ClosedPipeEndsQuietlyBySigpipe)
{
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    std::string err_path = folder.path() + "/err.txt";
    std::vector<std::string> env = options.env;
    env.push_back("PATH=/usr/bin:/bin");
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    std::vector<std::string> args = {KAV_BINARY, "s", "tx", "*"};
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        if (err < 0 || in < 0 || ::chdir((folder.path() + "/work").c_str()) != 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(pipe_ends[1], 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(folder.read("err.txt"), "");
}

// kavbuild: text on standard output or standard error that cannot be
// written makes the run a failure.
TEST(LostBuilderOutput, HelpThatCannotBeWrittenIsAFailure)
{
    run_options o;
    o.args = {"-c", "exec \"$0\" --help > /dev/full", KAVBUILD_BINARY};
    run_result r = run_program("/bin/sh", o);
    EXPECT_EQ(r.err, std::string("kavbuild: cannot write to standard output - ") +
                         std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(r.status, 1);

    o.args = {"-c", "exec \"$0\" --help 2> /dev/full", KAVBUILD_BINARY};
    r = run_program("/bin/sh", o);
    EXPECT_EQ(r.out.rfind("Usage: kavbuild", 0), 0u);
    EXPECT_EQ(r.status, 0);   // nothing was written there

    o.args = {"-c", "exec \"$0\" --bogus 2> /dev/full", KAVBUILD_BINARY};
    r = run_program("/bin/sh", o);
    EXPECT_EQ(r.status, 1);   // refused, as before
}

}  // namespace
