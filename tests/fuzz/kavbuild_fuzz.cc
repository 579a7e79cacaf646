// Fuzz target: kavbuild's record-line parser on any input text. Every line
// it takes must read back in kav as it was meant: the written line fits the
// line buffer with its line feed and holds no control character, kav's
// get_field gives the fields kavbuild recorded, the kind of line (normal or
// redirect) is the one kav's length test sees, the stored callsign is found
// by kav's callsign key of its plain form, and the sort and index keys of
// the four files can be made.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "builder.h"
#include "command.h"
#include "database/index_search.h"
#include "database/record.h"
#include "queries/callsign.h"

namespace {

void check_record(const record_set& set, const built_record& record)
{
    std::string line = set.text.substr(record.offset, record.length);
    if (line.size() > static_cast<std::size_t>(max_line_length))
        __builtin_trap();
    for (char c : line)
        if (static_cast<unsigned char>(c) < ' ')
            __builtin_trap();
    std::string as_read = line + "\n";
    if ((is_redirect(as_read.c_str()) != 0) != (record.redirect != 0))
        __builtin_trap();

    char field[field_size];
    const int fields = record.redirect ? 2 : record_fields;
    for (int number = 1; number < fields; ++number) {
        get_field(line.c_str(), field, number);
        if (record_field_text(set, record, number) != field)
            __builtin_trap();
    }

    // The stored callsign and its plain form agree, and kav finds it.
    std::string_view stored = record_field_text(set, record, callsign);
    char again[stored_size];
    std::string plain = plain_form(stored);
    if (stored_form(plain, again) != 0 || std::string_view(again, stored_size) != stored)
        __builtin_trap();
    char working_copy[call_copy_size];
    std::snprintf(working_copy, sizeof working_copy, "%s", plain.c_str());
    char key_area[call_key_size] = {};
    search_request request;
    request.key = key_area;
    request.secondary_text = working_copy;
    set_call(request, key_area);
    if (request.key_length != 6 || match_call(request, as_read.c_str()) != 0)
        __builtin_trap();

    for (int type = 0; type < database_types; ++type) {
        sort_key(set, record, type);
        if (index_key(set, record, type).size() != static_cast<std::size_t>(index_key_lengths[type]))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    record_set set;
    std::string reason;
    int r = add_input_text(set, "fuzz", text, reason);
    if (r != 0 && reason.empty())
        __builtin_trap();
    for (const built_record& record : set.records)
        check_record(set, record);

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
