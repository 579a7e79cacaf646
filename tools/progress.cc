// kavbuild's progress line on a terminal.
#include "progress.h"

#include <cstdio>

#include "platform/terminal.h"

namespace {

// A status text is redrawn over itself on standard error. The caller's progress_line carries the
// time and width of the last drawing from call to call, so that early calls are dropped and old
// text can be blanked out.
constexpr auto progress_interval = std::chrono::milliseconds(250);

}  // namespace

progress_line terminal_progress()
{
    progress_line progress;
    progress.enabled = stream_is_terminal(stderr) != 0;
    return progress;
}

void show_progress(progress_line& progress, const char* what, long long done, long long total,
                   long count, const char* unit)
{
    if (!progress.enabled)
        return;
    auto now = std::chrono::steady_clock::now();
    if (progress.shown && now - progress.last < progress_interval)
        return;
    progress.last = now;
    // A total of zero, as for empty input, shows 100 instead of dividing by zero.
    long long per_cent = total > 0 ? done * 100 / total : 100;
    char text[128];
    int n = std::snprintf(text, sizeof text, "%s: %3lld%% (%ld %s)", what, per_cent, count, unit);
    if (n < 0)
        return;
    if (n >= static_cast<int>(sizeof text))
        n = static_cast<int>(sizeof text) - 1;
    // Blanks over what is left of a longer earlier text.
    int pad = progress.width > n ? progress.width - n : 0;
    std::fprintf(stderr, "\r%s%*s", text, pad, "");
    std::fflush(stderr);
    // The blanks count too: 35 characters drawn over 40 take 5 blanks and leave the width at 40.
    progress.width = n + pad;
    progress.shown = true;
}

void clear_progress(progress_line& progress)
{
    if (!progress.shown)
        return;
    std::fprintf(stderr, "\r%*s\r", progress.width, "");
    std::fflush(stderr);
    progress.shown = false;
    progress.width = 0;
}
