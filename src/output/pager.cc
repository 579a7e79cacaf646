// Result pager: walks the rest of a matching run after its first record,
// has every further match formatted, and pauses after every page with the
// ENTER/Q/N/C prompt while the screen is on.
#include "output/pager.h"

#include <cstdio>

#include "output/formats.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "text.h"

int page_results(const search_request& request)
{
    int shown = 1;   // get_first has emitted the first record of the run
    int non_stop = 0;
    int count_only = 0;
    char answer[answer_size];

    // Each pass first asks whether a full page lies behind the last pause,
    // then reads one line; so the prompt follows a full page even when no
    // further record comes, and a page size below 1 prompts before every line.
    for (;;) {
        if (output.pause_on && !non_stop && shown >= output.page_size) {
            shown = 0;
            if (output.screen_on) {
                std::fputs("\nPress ENTER (or Q to quit, N for non-stop, C for count): ", stdout);
                std::fflush(stdout);
                if (!platform.read_input(answer, answer_size))
                    end_process(0);
                std::fputs("\n", stdout);
                switch (upper_char(answer[0])) {
                case 'C':
                    std::fputs("\n", stdout);
                    count_only = 1;
                    non_stop = 1;
                    break;
                case 'N':
                    non_stop = 1;
                    break;
                case 'Q':
                    return -1;
                default:
                    break;
                }
            }
        }
        int r = get_next(request);
        if (r == 0) {
            ++shown;
            format_record(count_only);
        }
        if (r < 0)
            return 0;
    }
}
