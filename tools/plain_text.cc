// Record lines folded to plain ASCII where they are UTF-8.
#include "plain_text.h"

#include "text.h"

std::string plain_record_line(std::string_view line, bool keep_case)
{
    if (has_8bit(line) && valid_utf8(line))
        return fold_text(line, true, keep_case, true);
    std::string out(line);
    if (!keep_case)
        for (char& c : out)
            c = upper_char(c);
    return out;
}
