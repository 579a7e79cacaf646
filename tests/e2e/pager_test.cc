// The result pager from outside: a zip code run listed page by page, the
// answers at the pause prompt, and the records report that follows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "host_support.h"
#include "e2e/zip_run.h"

namespace {

const std::string banner = "\nKAV! Command Processor Version 2.1\n\n";
const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string prompt = "KAV! [? for help] -> ";
const std::string pause = "\nPress ENTER (or Q to quit, N for non-stop, C for count): ";
const std::string start = banner + located + prompt + "\n";

std::string found(int records) { return "\n" + std::to_string(records) + " Records found.\n"; }
std::string stopped(int records)
{
    return "\nSearch stopped after " + std::to_string(records) + " records.\n";
}

class PagerRun : public drive_c_database {
protected:
    // A database whose zip code 89501 holds a run of the given length,
    // followed by one record of the next zip code.
    void use(int records)
    {
        // The extra record has zip code 89502. A listing that ran past the end of 89501 would show
        // it and raise the count by one.
        place_database(zip_records(1, records) +
                       "K 7ZZZ,JONES,,MARY,,,,,1 OAK RD,SPARKS,NV,89502,G,,\n");
    }
};

// The first record, emitted by the search itself, counts towards the page.
TEST_F(PagerRun, RunOfSixPausesAtItsEnd)
{
    use(6);
    // The page size is 6, so the page fills with the last record. The pause still comes before the
    // count, and the empty line answers it.
    run_result r = run("z 89501\n\n");
    EXPECT_EQ(r.out, start + zip_screen(1, 6) + pause + "\n" + found(6) + prompt);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PagerRun, RunOfSevenGoesOnAfterThePause)
{
    use(7);
    run_result r = run("z 89501\n\n");
    EXPECT_EQ(r.out, start + zip_screen(1, 6) + pause + "\n" + zip_screen(7, 7) + found(7) + prompt);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PagerRun, AnswersAtThePause)
{
    use(20);
    const std::string first_page = zip_screen(1, 6) + pause + "\n";
    // Twenty records make pages of 6, 6, 6 and 2, hence three pauses when ENTER is given each
    // time. The first letter decides in either case, and an answer such as `x` works like ENTER. Q
    // reports only what was shown, 6 or 12, while C shows no more records but still counts to 20.
    struct {
        const char* answers;
        std::string listing;
    } cases[] = {
        {"q\n", first_page + stopped(6)},
        {"Q\n", first_page + stopped(6)},
        {"quit\n", first_page + stopped(6)},
        {"n\n", first_page + zip_screen(7, 20) + found(20)},
        {"Next\n", first_page + zip_screen(7, 20) + found(20)},
        {"c\n", first_page + "\n" + found(20)},
        {"C\n", first_page + "\n" + found(20)},
        {"\nq\n", first_page + zip_screen(7, 12) + pause + "\n" + stopped(12)},
        {"x\n\n\n", first_page + zip_screen(7, 12) + pause + "\n" + zip_screen(13, 18) + pause +
                        "\n" + zip_screen(19, 20) + found(20)},
    };
    for (auto& c : cases) {
        run_result r = run(std::string("z 89501\n") + c.answers);
        EXPECT_EQ(r.out, start + c.listing + prompt) << c.answers;
        EXPECT_EQ(r.status, 0) << c.answers;
    }
}

TEST_F(PagerRun, NonStopAndCountLastOneListing)
{
    use(20);
    run_result r = run("z 89501 z 89501\nn\nq\n");
    // Non-stop ends with the first listing, so the second pauses again after six. The report
    // covers the whole command line: 20 + 6 = 26.
    EXPECT_EQ(r.out, start + zip_screen(1, 6) + pause + "\n" + zip_screen(7, 20) +
                         zip_screen(1, 6) + pause + "\n" + stopped(26) + prompt);

    // A stopped listing does not stop the line: the next query still runs.
    r = run("z 89501 z 89501\nc\nn\n");
    // C hides the rest of the first listing but counts all 20. With the second listing run to its
    // end the total is 40, reported once.
    EXPECT_EQ(r.out, start + zip_screen(1, 6) + pause + "\n\n" + zip_screen(1, 6) + pause + "\n" +
                         zip_screen(7, 20) + found(40) + prompt);
}

TEST_F(PagerRun, PageSizeOneAndBelow)
{
    use(3);
    run_result r = run("m 9 1 z 89501\n\n\n\n");
    // Each record fills a page, the last one too, so three records need three answers before the
    // count appears.
    EXPECT_EQ(r.out, start + "Page size is now 1 records/page.\n" + zip_screen(1, 1) + pause +
                         "\n" + zip_screen(2, 2) + pause + "\n" + zip_screen(3, 3) + pause +
                         "\n" + found(3) + prompt);

    // Below 1, the prompt comes before every line read.
    r = run("m 9 -1 z 89501\n\n\n\n");
    EXPECT_EQ(r.out, start + "Page size is now -1 records/page.\n" + zip_screen(1, 1) + pause +
                         "\n" + zip_screen(2, 2) + pause + "\n" + zip_screen(3, 3) + pause +
                         "\n" + found(3) + prompt);
}

TEST_F(PagerRun, EndOfInputAtThePauseEndsTheProgramWithoutReport)
{
    use(7);
    run_result r = run("z 89501\n");
    // Nothing follows the pause prompt, not even a newline: the count and the command prompt are
    // both left out, and the status is still 0.
    EXPECT_EQ(r.out, start + zip_screen(1, 6) + pause);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(PagerRun, NoPauseWithoutScreenOrPausing)
{
    use(20);
    run_result r = run("m 2 out.txt\nz 89501\n");
    // Opening the file switches the screen off, so 20 records pass without a pause. The file gets
    // the records without any prompt text between them.
    EXPECT_EQ(r.out, start + "Output will be saved in file [out.txt].\n" + prompt + "\n" +
                         found(20) + prompt);
    EXPECT_EQ(folder.read("work/out.txt"), host_text(zip_screen(1, 20)));

    r = run("m 8\nz 89501\n");
    EXPECT_EQ(r.out, start + "Non-Stop selected, output will not pause.\n" + prompt + "\n" +
                         zip_screen(1, 20) + found(20) + prompt);

    // Standard-input and one-shot modes list without pausing.
    r = run("z 89501\n", {"-"});
    // These modes also leave out the banner, the command prompt and the count, so only the
    // location line precedes the records.
    EXPECT_EQ(r.out, located + zip_screen(1, 20));
    r = run("", {"z", "89501"});
    EXPECT_EQ(r.out, located + zip_screen(1, 20));
}

}  // namespace
