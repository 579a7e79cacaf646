// Result pager: kav's record sink. Every record of a listing is formatted;
// after every page it pauses with the ENTER/Q/N/C prompt while the screen
// is on.
#include "output/pager.h"

#include <cstdio>

#include <cstring>

#include "database/files.h"
#include "output/fault_report.h"
#include "output/formats.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "text.h"

namespace {

int deliver_to_pager(record_sink& sink, char* line, int)
{
    auto& pager = *static_cast<pager_state*>(sink.context);
    ++pager.shown;
    format_record(line, pager.count_only);
    return 0;
}

// Asked before every further line is read, matching or not: so the prompt
// follows a full page even when no further record comes, and a page size
// below 1 prompts before every line.
int pause_if_page_full(record_sink& sink)
{
    auto& pager = *static_cast<pager_state*>(sink.context);
    if (!output.pause_on || pager.non_stop || pager.shown < output.page_size)
        return 0;
    pager.shown = 0;
    if (!output.screen_on)
        return 0;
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
        return -1;
    default:
        break;
    }
    return 0;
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

int get_first(const search_request& request)
{
    search_cursor cursor = shared_cursor();
    int r = find_first(request, cursor);
    database.current = cursor.current;
    if (r == search_fault)
        end_with_fault(cursor.fault);
    if (r == 0)
        format_record(cursor.line, 0);
    return r;
}

int get_next(const search_request& request)
{
    search_cursor cursor = shared_cursor();
    int r = find_next(request, cursor);
    if (r == search_fault)
        end_with_fault(cursor.fault);
    return r;
}

int page_results(const search_request& request)
{
    pager_state pager;
    pager.shown = 1;   // get_first has emitted the first record of the run
    record_sink sink = pager_sink(pager);
    // Invariant: every record of the run before the stream's position has
    // been formatted, and the user has not stopped the listing.
    for (;;) {
        if (pause_if_page_full(sink) < 0)
            return -1;
        int r = get_next(request);
        if (r < 0)
            return 0;
        if (r == 0)
            deliver_to_pager(sink, database.line, 0);
    }
}

int list_records(const search_request& request)
{
    int first = get_first(request);
    if (first > 0)
        return search_no_record;
    if (first < 0)
        return std::strchr(database.line, ',') ? search_redirect : search_no_record;
    return page_results(request);
}
