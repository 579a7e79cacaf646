// The search page: its HTML, style and script are one file of the sources
// (server/page/index.html), which the build writes into page_text.cc. It is
// served with a policy that lets the browser run that script and that style
// only, fetch from kavd alone, and send no referrer; nothing of the page is
// kept in a cookie or in the browser's storage.
#include "page.h"

#include "page_text.h"

std::string page_policy()
{
    return std::string("default-src 'none'; script-src 'sha256-") + page_script_hash +
           "'; style-src 'sha256-" + page_style_hash +
           "'; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'self'; "
           "frame-ancestors 'none'";
}

answer page_answer()
{
    answer page;
    page.body.assign(reinterpret_cast<const char*>(page_html), page_html_size);
    page.content_type = "text/html; charset=utf-8";
    page.headers = {
        {"Content-Security-Policy", page_policy()},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-cache"},
    };
    return page;
}
