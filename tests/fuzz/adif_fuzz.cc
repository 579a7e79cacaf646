// Fuzz target: kavlog's ADIF reader, and fill and check on what it reads,
// against a callbook that knows every callsign of the stored form. A log
// the reader takes must come back byte for byte from its pieces; a filled
// contact must read again as one contact with at least its fields; nothing
// may read or write out of bounds.
//
// Data: the log, handed to the reader a few bytes at a time (the first
// byte, modulo 7 and plus 1, is the step; the rest is the log).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adif.h"
#include "check.h"
#include "fill.h"
#include "database/call_parts.h"
#include "portable.h"

namespace {

struct text_source {
    const char* data;
    std::size_t size;
    std::size_t at;
    std::size_t step;
};

long read_text(void* context, char* buffer, std::size_t size)
{
    auto& source = *static_cast<text_source*>(context);
    std::size_t count = source.size - source.at;
    if (count > size)
        count = size;
    if (count > source.step)
        count = source.step;
    std::memcpy(buffer, source.data + source.at, count);
    source.at += count;
    return static_cast<long>(count);
}

lookup_result look_up(callbook&, const std::string& call, callbook_entry& entry)
{
    entry = {};
    entry.found = has_call_form(call);
    entry.line = call + ",SMITH,JR,JOHN,Q,45123,93045,30045,12 MAIN ST;APT 2,RENO,NV,89501,E,,";
    if (call.size() > 4)
        entry.replaced_by = call.substr(1);
    return entry.found ? lookup_result::found : lookup_result::not_found;
}

lookup_result find_point(callbook&, std::string_view zip, zip_point& point)
{
    point = {};
    point.latitude = static_cast<std::int32_t>(zip.size() * 1234567);
    point.longitude = -static_cast<std::int32_t>(zip.size() * 7654321);
    return lookup_result::found;
}

lookup_result holds_country(callbook&, int country)
{
    return country == 291 ? lookup_result::found : lookup_result::not_found;
}

void check_reads_as_one_contact(const std::string& text, std::size_t fields_before)
{
    text_source source{text.data(), text.size(), 0, text.size() + 1};
    adif_reader reader = open_reader({read_text, &source});
    reader.header_possible = false;
    adif_piece piece;
    adif_error error;
    if (read_piece(reader, piece, error) != 1 || piece.kind != adif_contact ||
        piece.bytes != text || piece.fields.size() < fields_before)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    text_source source{reinterpret_cast<const char*>(data) + 1, size - 1, 0,
                       static_cast<std::size_t>(data[0] % 7 + 1)};
    adif_reader reader = open_reader({read_text, &source});
    callbook book;
    book.look_up = look_up;
    book.find_point = find_point;
    book.holds_country = holds_country;
    fill_settings settings;
    settings.overwrite[fill_name] = (data[0] & 0x80) != 0;
    check_settings checking;
    checking.current_year = 2026;

    std::string joined;
    std::string filled;
    fill_tally tally;
    std::vector<check_finding> findings;
    adif_piece piece;
    adif_error error;
    int got = 0;
    while ((got = read_piece(reader, piece, error)) > 0) {
        joined += piece.bytes;
        if (piece.kind != adif_contact)
            continue;
        if (fill_contact(piece, settings, book, filled, tally) != 0)
            std::abort();
        check_reads_as_one_contact(filled, piece.fields.size());
        if (check_contact(piece, checking, book, findings) != 0)
            std::abort();
        (void)finding_line(piece, findings);
    }
    if (got == 0 && joined != std::string(reinterpret_cast<const char*>(data) + 1, size - 1))
        std::abort();
    return 0;
}
