// The search page's text as the build wrote it from server/page/index.html,
// and the SHA-256 digests (base64) of its one style and one script element.
#pragma once

#include <cstddef>

extern const unsigned char page_html[];
extern const std::size_t page_html_size;
extern const char page_script_hash[];
extern const char page_style_hash[];
