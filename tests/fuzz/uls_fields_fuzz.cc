// Fuzz target: the licence files' stray-separator scoring on whole lines.
// The first byte chooses the layout (HD, EN or AM); the rest is one or
// more lines, placed one after another into the same record, as the import
// reuses it. After every line: each field placed is a piece of that line
// or a text that a stray split, joined again, never something left from an
// earlier line; a field in doubt is empty, and the line is in doubt exactly
// when one of its fields is; no more strays than are looked for; the
// answer is the number of fields counted.
#include <cstdint>
#include <functional>
#include <string_view>

#include "uls_fields.h"

namespace {

bool lies_in(std::string_view piece, std::string_view whole)
{
    std::less_equal<const char*> not_after;
    return not_after(whole.data(), piece.data()) &&
           not_after(piece.data() + piece.size(), whole.data() + whole.size());
}

void check_placed(std::string_view line, const uls_placed& placed, int answer)
{
    if (answer != placed.count || placed.strays < 0 || placed.strays > uls_most_strays)
        __builtin_trap();
    bool any_doubt = false;
    for (int p = 0; p < max_uls_fields; ++p) {
        std::string_view field = placed.fields[p];
        if (placed.doubt[p]) {
            any_doubt = true;
            if (!field.empty())
                __builtin_trap();
        }
        if (field.empty())
            continue;
        bool placed_from_line = lies_in(field, line);
        for (const std::string& joined : placed.joined)
            placed_from_line = placed_from_line || lies_in(field, joined);
        if (!placed_from_line)
            __builtin_trap();
    }
    if (any_doubt != placed.in_doubt || (placed.in_doubt && placed.doubtful.empty()))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const uls_layout* layouts[] = {&hd_fields, &en_fields, &am_fields};
    const uls_layout& layout = *layouts[data[0] % 3];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    uls_placed placed;
    // Invariant: text begins at the next line.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        check_placed(line, placed, place_fields(layout, line, placed));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
