// The result pager over a small data file: where it pauses, what each
// answer does, and what it returns.
#include "output/pager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "output/scripted_input.h"

#include "database/files.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "program_state.h"

namespace {

// Lines of the run: M matches, S is skipped, E lies past the run.
int match_letter(const search_request&, const char* line)
{
    return line[0] == 'M' ? 0 : line[0] == 'S' ? 1 : -1;
}

// A run of records M2, M3, ... (the first record of the run, M1, is the one
// that the search has already emitted) followed by the end of the run.
std::string run_of(int records)
{
    std::string lines;
    for (int i = 2; i <= records; ++i)
        lines += "M" + std::to_string(i) + ",x\n";
    return lines + "E,x\n";
}

std::string records(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "M" + std::to_string(i) + ",x\n";
    return text;
}

const std::string prompt = "\nPress ENTER (or Q to quit, N for non-stop, C for count): ";

class Pager : public testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        platform.read_input = scripted_input;
        // The raw layout writes each record line as it stands.
        output.layout = record_layout::raw;
        script.clear();
        script_at = 0;
        reads = 0;
        request.match_record = match_letter;
        request.file_type = 'c';
    }

    void TearDown() override
    {
        if (database.files[0].data_stream)
            std::fclose(database.files[0].data_stream);
        database = {};
        output = {};
        platform = default_platform();
    }

    // Lists the data lines after a first record through the pager, with
    // answers for the prompts: the listing's status as kav's prompt loop
    // takes it, -1 when the user stopped it, else 0.
    int list(const std::string& lines, const std::string& answers)
    {
        std::FILE* data = std::tmpfile();
        std::fputs(lines.c_str(), data);
        std::rewind(data);
        database.files[0].data_stream = data;
        database.current = &database.files[0];
        script = answers;
        script_at = 0;
        testing::internal::CaptureStdout();
        pager_state pager;
        pager.shown = 1;   // the run's first record, M1, has been listed
        record_sink sink = pager_sink(pager);
        search_cursor cursor = shared_cursor();
        search_result result = continue_run(request, cursor, sink);
        text = testing::internal::GetCapturedStdout();
        return result == search_result::stopped ? -1 : 0;
    }

    search_request request;
    std::string text;
};

TEST_F(Pager, PausesAfterEveryFullPage)
{
    struct {
        int run;
        const char* answers;
        int prompts;
    } cases[] = {{5, "", 0}, {6, "\n", 1}, {7, "\n", 1}, {12, "\n\n", 2}, {13, "\n\n", 2}};
    for (auto& c : cases) {
        SCOPED_TRACE("run of " + std::to_string(c.run));
        reads = 0;
        std::string expected;
        for (int i = 2; i <= c.run; ++i) {
            expected += "M" + std::to_string(i) + ",x\n";
            if (i % 6 == 0)
                expected += prompt + "\n";
        }
        EXPECT_EQ(list(run_of(c.run), c.answers), 0);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(reads, c.prompts);
        EXPECT_EQ(output.records_found, c.run - 1);
        TearDown();
        SetUp();
    }
}

TEST_F(Pager, AnswersActOnTheirFirstLetterInEitherCase)
{
    struct {
        const char* answers;
        int result;
        const char* after_first_prompt;
        int found;   // records handed to the formatter by the pager
    } cases[] = {
        {"q\n", -1, "\n", 5},
        {"Q\n", -1, "\n", 5},
        {"Quit now\n", -1, "\n", 5},
        {"n\n", 0, "\n", 19},
        {"Next\n", 0, "\n", 19},
        {"c\n", 0, "\n\n", 19},
        {"C\n", 0, "\n\n", 19},
        {"x\nq\n", -1, "\n", 11},
        {" q\nq\n", -1, "\n", 11},   // a blank first: not a Q
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("answers '") + c.answers + "'");
        int result = list(run_of(20), c.answers);
        EXPECT_EQ(result, c.result);
        std::string expected = records(2, 6) + prompt + c.after_first_prompt;
        if (c.answers[0] == 'n' || c.answers[0] == 'N')
            expected += records(7, 20);
        else if (c.found == 11)
            expected += records(7, 12) + prompt + "\n";
        EXPECT_EQ(text, expected);
        EXPECT_EQ(output.records_found, c.found);
        TearDown();
        SetUp();
    }
}

TEST_F(Pager, SkippedLinesDoNotCountTowardsThePage)
{
    std::string lines = "S,x\n" + records(2, 4) + "S,x\nS,x\n" + records(5, 7) + "E,x\n";
    EXPECT_EQ(list(lines, "\n"), 0);
    EXPECT_EQ(text, records(2, 6) + prompt + "\n" + records(7, 7));
}

TEST_F(Pager, PageSizeOneAndBelow)
{
    output.page_size = 1;
    EXPECT_EQ(list(run_of(3), "\n\n\n"), 0);
    EXPECT_EQ(text, prompt + "\n" + "M2,x\n" + prompt + "\n" + "M3,x\n" + prompt + "\n");

    // Below 1 the prompt comes before every line read, skipped ones included.
    TearDown();
    SetUp();
    output.page_size = -3;
    EXPECT_EQ(list("S,x\nM2,x\nE,x\n", "\n\n\n"), 0);
    EXPECT_EQ(text, prompt + "\n" + prompt + "\n" + "M2,x\n" + prompt + "\n");
    EXPECT_EQ(reads, 3);
}

TEST_F(Pager, NoPromptWhileTheScreenIsOffOrPausingIsOff)
{
    std::FILE* file = std::tmpfile();
    output.screen_on = 0;
    output.file_on = 1;
    output.output_stream = file;
    EXPECT_EQ(list(run_of(20), ""), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(output.records_found, 19);
    std::rewind(file);
    char written[512] = {};
    std::fread(written, 1, sizeof written - 1, file);
    EXPECT_EQ(std::string(written), records(2, 20));
    std::fclose(file);
    output.output_stream = nullptr;
    output.file_on = 0;

    TearDown();
    SetUp();
    output.pause_on = 0;
    EXPECT_EQ(list(run_of(20), ""), 0);
    EXPECT_EQ(text, records(2, 20));
    EXPECT_EQ(reads, 0);
}

TEST_F(Pager, RunEndingWithTheFile)
{
    EXPECT_EQ(list(records(2, 8), "\n"), 0);
    EXPECT_EQ(text, records(2, 6) + prompt + "\n" + records(7, 8));
}

TEST_F(Pager, LongAnswerLeavesItsRestForTheNextRead)
{
    // 79 characters fill the answer; the Q behind them answers the next page.
    EXPECT_EQ(list(run_of(20), std::string(79, 'x') + "q\n"), -1);
    EXPECT_EQ(text, records(2, 6) + prompt + "\n" + records(7, 12) + prompt + "\n");
}

TEST_F(Pager, EndOfInputAtThePromptEndsTheProgram)
{
    EXPECT_EXIT(list(run_of(7), ""), testing::ExitedWithCode(0), "");
}

}  // namespace
