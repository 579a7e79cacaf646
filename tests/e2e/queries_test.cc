// The four queries from outside: their prompts, the words they take from
// the command line, cancelling, the miss messages, the end of input at a
// prompt, redirects, and city names in quotes. Records are listed in the
// raw layout (M 5), which shows each line as stored.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

const std::string banner = "\nKAV! Command Processor Version 2.1\n\n";
const std::string located = "\nDatabase located in C:\\callbk\n";
const std::string prompt = "KAV! [? for help] -> ";
// The program's start and the raw layout chosen by the first line, "m 5".
const std::string start = banner + located + prompt + "\n" +
                          "Using raw database format at 22 records/page.\n" + prompt + "\n";

const std::string name_header = "*** Name Search ***\n";
const std::string last_prompt = "\nInput Last Name, or ENTER to cancel: ";
const std::string first_prompt = "\nInput First Name, or ENTER for all first names: ";
const std::string state_header = "*** State Search ***\n";
const std::string state_prompt = "\nEnter two letter state code -> ";
const std::string city_header = "*** City Name Search ***\n"
                                "(Note: use quotes for names like \"SAINT LOUIS\")\n";
const std::string city_prompt = "\nEnter city name, or RETURN for all cities -> ";
const std::string zip_header = "*** Zipcode Search ***\n";
const std::string zip_prompt = "\nInput ZIP Code: ";

const std::string w1aw = "W1AW,HARRIS,,JOHN,,,,,12 MAIN ST,DALLAS,TX,75201,E,,\n";
const std::string k1aw = "K1AW,HARRIS,,JAMES,,,,,9 ELM ST,SAN ANTONIO,TX,78201,E,,\n";
const std::string ka2xy = "KA2XY,HARRISON,,JOHN,,,,,4 OAK RD,SAINT LOUIS,MO,63101,G,,\n";
const std::string n3qq = "N3QQ,ZIMMER,,ANN,,,,,1 PINE RD,RENO,NV,89501-1234,T,,\n";
const std::string w4old = "W4OLD,W1AW\n";
const std::string w6old = "W6OLD,K6NONE\n";

std::string found(int records) { return "\n" + std::to_string(records) + " Records found.\n"; }

class QueryRun : public drive_c_database {
protected:
    void SetUp() override
    {
        place_database(w1aw + k1aw + ka2xy + n3qq + w4old + "W5AA,W5BB\nW5BB,W5AA\n" + w6old);
    }

    // Runs the lines after "m 5"; the output is returned without the start.
    std::string run(const std::string& lines, int* status = nullptr)
    {
        options.input = "m 5\n" + lines;
        run_result r = run_kav(options);
        EXPECT_EQ(r.err, "") << lines;
        if (status)
            *status = r.status;
        else
            EXPECT_EQ(r.status, 0) << lines;
        if (r.out.compare(0, start.size(), start) != 0) {
            ADD_FAILURE() << "unexpected start:\n" << r.out;
            return r.out;
        }
        return r.out.substr(start.size());
    }
};

TEST_F(QueryRun, CallsignsWholePartialAndRedirected)
{
    struct {
        const char* line;
        std::string out;
    } cases[] = {
        {"w1aw\n", w1aw + found(1)},
        {"1aw\n", k1aw + w1aw + found(2)},        // digit and suffix, ordered by prefix
        {"aw\n", k1aw + w1aw + found(2)},         // suffix alone
        {"awx\n", "\nNo record for callsign 'AWX'\n"},
        {"k9zzz w1aw\n", "\nNo record for callsign 'K9ZZZ'\n" + w1aw + found(1)},
        {"w4old\n", w1aw + found(1)},             // the redirect is followed
        {"w6old\n", "\nNo record for callsign 'K6NONE'\n"},
        {"old\n", w4old + w6old + found(2)},      // found by suffix it is listed
        {"w5aa\n", "\nRedirect chain too long at callsign 'W5AA'\n"},
        {"w1awxyzabcdef\n", "\nNo record for callsign 'W1AWXYZABCDEF'\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(run(c.line), c.out + prompt) << c.line;
}

TEST_F(QueryRun, NameSearchWordsPromptsAndMisses)
{
    struct {
        const char* lines;
        std::string out;
    } cases[] = {
        {"n harris john\n", w1aw + found(1)},
        {"N Harris j\n", k1aw + w1aw + found(2)},
        {"n harris\n\n", first_prompt + k1aw + w1aw + found(2)},
        {"n harris\nja\n", first_prompt + k1aw + found(1)},
        {"n\nharris\n\n", name_header + last_prompt + first_prompt + k1aw + w1aw + found(2)},
        {"n har* john\n", w1aw + ka2xy + found(2)},
        {"n * ann\n", n3qq + found(1)},
        {"n harris john w1aw\n", w1aw + w1aw + found(2)},   // the next word is a callsign
        {"n nobody x\n", "\n   No record contains the name 'NOBODY X'\n"},
        {"n harris\nbob*\n", first_prompt + "\n   No record contains the name 'HARRIS BOB'\n"},
        {"n\n\n", name_header + last_prompt},             // cancelled
        {"n\n*\n", name_header + last_prompt},            // a lone "*" cancels
        {"n\nh\n", name_header + last_prompt},
    };
    for (auto& c : cases)
        EXPECT_EQ(run(c.lines), c.out + prompt) << c.lines;
}

TEST_F(QueryRun, StateSearchWordsPromptsQuotesAndMisses)
{
    struct {
        const char* lines;
        std::string out;
    } cases[] = {
        {"s tx dallas\n", w1aw + found(1)},
        {"c TX *\n", w1aw + k1aw + found(2)},
        {"s tx\n\n", city_header + city_prompt + w1aw + k1aw + found(2)},
        {"s\ntx\nsan*\n", state_header + state_prompt + "\n" + city_header + city_prompt + k1aw +
                              found(1)},
        {"s mo \"saint louis\"\n", ka2xy + found(1)},
        {"s mo \"saint louis\n", ka2xy + found(1)},       // an unclosed quote runs to the end
        {"s mo\nsaint louis\n", city_header + city_prompt + ka2xy + found(1)},
        // at the prompt, a city in quotes is taken without them; a quote
        // at one end only stays part of the city
        {"s mo\n\"saint louis\"\n", city_header + city_prompt + ka2xy + found(1)},
        {"s tx\n\"san*\"\n", city_header + city_prompt + k1aw + found(1)},
        {"s tx\n\"\"\n", city_header + city_prompt + w1aw + k1aw + found(2)},
        {"s mo\n\"saint louis\n", city_header + city_prompt +
                                       "\n   No record contains 'MO \"SAINT LOUIS'\n"},
        {"s mo\nsaint louis\"\n", city_header + city_prompt +
                                       "\n   No record contains 'MO SAINT LOUIS\"'\n"},
        {"s texas\n\n", city_header + city_prompt + "\n   No record contains 'TE '\n"},
        {"s tx waco\n", "\n   No record contains 'TX WACO'\n"},
        {"s tx dallas w1aw\n", w1aw + w1aw + found(2)},
        {"s\n\n", state_header + state_prompt},           // cancelled
        {"s\nt\n", state_header + state_prompt},
    };
    for (auto& c : cases)
        EXPECT_EQ(run(c.lines), c.out + prompt) << c.lines;
}

TEST_F(QueryRun, ZipSearchWordAndPrompt)
{
    struct {
        const char* lines;
        std::string out;
    } cases[] = {
        {"z 89501\n", n3qq + found(1)},
        {"z 89501-1234\n", n3qq + found(1)},
        {"z 895011 w1aw\n", n3qq + w1aw + found(2)},   // cut to 89501, then W1AW
        {"z\n89501-1234\n", zip_header + zip_prompt + n3qq + found(1)},
        {"z\n  89501\n", zip_header + zip_prompt + n3qq + found(1)},   // the first word of the line
        {"z\n12345\n", zip_header + zip_prompt + "\n   No records containing zipcode '12345'\n"},
        {"z 895\n", "\n   No records containing zipcode '895'\n"},     // short: the whole field
        {"z 123456\n", "\n   No records containing zipcode '12345'\n"},
        {"z 75201 w1aw\n", w1aw + w1aw + found(2)},
        {"z\n \t \n", zip_header + zip_prompt},           // cancelled
    };
    for (auto& c : cases)
        EXPECT_EQ(run(c.lines), c.out + prompt) << c.lines;
}

TEST_F(QueryRun, EndOfInputAtAPromptEndsTheProgram)
{
    struct {
        const char* lines;
        std::string out;
    } cases[] = {
        {"n\n", name_header + last_prompt},
        {"n harris\n", first_prompt},
        {"s\n", state_header + state_prompt},
        {"s tx\n", city_header + city_prompt},
        {"z\n", zip_header + zip_prompt},
    };
    for (auto& c : cases) {
        int status = -1;
        EXPECT_EQ(run(c.lines, &status), c.out) << c.lines;
        EXPECT_EQ(status, 0) << c.lines;
    }
}

}  // namespace
