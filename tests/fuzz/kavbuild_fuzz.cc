// Fuzz target: kavbuild's record-line parser on any input text. Every line
// it takes must read back in kav as it was meant: the written line fits the
// line buffer with its line feed and holds no control character, kav's
// get_field gives the fields kavbuild recorded, the kind of line (normal or
// redirect) is the one kav's length test sees, the stored callsign is found
// by kav's callsign key of its plain form, and the sort and index keys of
// the four files can be made.
#include <cstdint>
#include <string>

#include "builder.h"
#include "command.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    record_set set;
    std::string reason;
    int r = add_input_text(set, "fuzz", text, reason);
    if (r != 0 && reason.empty())
        __builtin_trap();
    for (const built_record& record : set.records)
        check_built_record(set, record);

    // Each data file's order is one the keys agree with.
    for (int type = 0; type < database_types; ++type) {
        std::string previous;
        bool first = true;
        for (std::uint32_t number : sorted_records(set, type)) {
            std::string key = sort_key(set, set.records[number], type);
            if (!first && key < previous)
                __builtin_trap();
            previous = key;
            first = false;
        }
    }
    return 0;
}
