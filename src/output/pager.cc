// Result pager: kav's record sink. Every record of a listing is formatted;
// after every page it pauses with the ENTER/Q/N/C prompt while the screen
// is on.
#include "output/pager.h"

#include <cstdio>

#include "output/formats.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "text.h"

namespace {

sink_answer deliver_to_pager(record_sink& sink, char* line, int)
{
    auto& pager = *static_cast<pager_state*>(sink.context);
    ++pager.shown;
    format_record(line, pager.count_only);
    return sink_answer::go_on;
}

// Asked before every further line is read, matching or not: so the prompt
// follows a full page even when no further record comes, and a page size
// below 1 prompts before every line.
sink_answer pause_if_page_full(record_sink& sink)
{
    auto& pager = *static_cast<pager_state*>(sink.context);
    if (!output.pause_on || pager.non_stop || pager.shown < output.page_size)
        return sink_answer::go_on;
    pager.shown = 0;
    if (!output.screen_on)
        return sink_answer::go_on;
    char answer[answer_size];
    std::fputs("\nPress ENTER (or Q to quit, N for non-stop, C for count): ", stdout);
    std::fflush(stdout);
    if (!platform.read_input(answer, answer_size))
        end_process(0);
    std::fputs("\n", stdout);
    switch (upper_char(answer[0])) {
    case 'C':
        std::fputs("\n", stdout);
        pager.count_only = 1;
        pager.non_stop = 1;
        break;
    case 'N':
        pager.non_stop = 1;
        break;
    case 'Q':
        return sink_answer::stopped;
    default:
        break;
    }
    return sink_answer::go_on;
}

}  // namespace

record_sink pager_sink(pager_state& pager)
{
    record_sink sink;
    sink.deliver = deliver_to_pager;
    sink.before_line = pause_if_page_full;
    sink.context = &pager;
    return sink;
}
