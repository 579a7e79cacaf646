// Zip code search: the records whose zip code begins with five characters,
// on the zip file, sorted by zip code. The zip text is taken as typed: no
// upper-casing, no wildcard. A Canadian postal code, which the database
// holds in its official form (K1A 0B1), is written in that form and matches
// every postal code that begins with it, however much of it is given.
#include "queries/zip.h"

#include <cstdio>
#include <cstring>

#include "database/record.h"
#include "text.h"

namespace {

constexpr int zip_length = zip_size - 1;
constexpr int postal_code_length = postal_code_size - 1;
constexpr int area_length = 3;             // the forward sortation area, K1A

void take_zip(char* held, const char* text, std::size_t length)
{
    if (length > zip_length)
        length = zip_length;
    std::memcpy(held, text, length);
    held[length] = 0;
}

// The zip text against a zip field or index key: at most key_length
// characters, and no more than the index key holds (most), ending after the
// zip text's terminator when it is shorter. A US zip text has a key length
// of five; a postal code's is its own length, so that it is a prefix.
int compare_zip_text(const search_request& request, const char* other, int most)
{
    int length = request.key_length < most ? request.key_length : most;
    if (length <= 0)
        return 0;
    int r = std::strncmp(request.key, other, static_cast<std::size_t>(length));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

std::size_t postal_code_prefix(const char* text, std::size_t length, char* official)
{
    // Letter, digit, letter, then digit, letter, digit, with one blank or
    // hyphen allowed after the third.
    char code[postal_code_size] = {};
    std::size_t taken = 0;
    int at = 0;
    std::size_t i = 0;
    for (; i < length && at < postal_code_length; ++i) {
        char c = upper_char(text[i]);
        if (at == area_length) {
            code[at++] = ' ';
            if (c == ' ' || c == '-')
                continue;
        }
        bool letter_place = at == 0 || at == 2 || at == 5;
        if (letter_place ? !is_upper(c) : !is_digit(c))
            break;
        code[at++] = c;
        taken = i + 1;
    }
    // The area at least, and nothing left over unless the code is whole
    // (as a nine-digit zip code is cut to its five).
    if (taken < area_length || (taken < length && at < postal_code_length))
        return 0;
    if (official)
        std::memcpy(official, code, postal_code_size);
    return taken;
}

void set_zip_query(zip_query& query, const char* text, std::size_t length)
{
    query = {};
    search_request& request = query.request;
    if (postal_code_prefix(text, length, query.zip_text) > 0) {
        request.key_length = static_cast<int>(std::strlen(query.zip_text));
    } else {
        take_zip(query.zip_text, text, length);
        request.key_length = zip_length;
    }
    request.key = query.zip_text;
    request.compare_key = compare_zip;
    request.match_record = match_zip;
    request.file_type = 'z';
    // The matcher compares no more of the zip code than the index key
    // holds: every line whose key agrees is a record of the run. A postal
    // code given past its fifth character is known only by reading.
    if (request.key_length <= zip_length)
        request.key_in_run = zip_key_in_run;
}

search_result search_zip(const char* text, std::size_t length, search_cursor& cursor,
                         record_sink& sink, zip_query& query)
{
    set_zip_query(query, text, length);
    if (cursor.source->verbose)
        std::fprintf(stderr, "===want:<%s> = calling get_first('z', %s, xx,xx)\n", query.zip_text,
                     query.zip_text);
    search_result result = run_search(query.request, cursor, sink);
    return result == search_result::redirect ? search_result::no_record : result;
}

int compare_zip(const search_request& request, const char* key)
{
    return compare_zip_text(request, key, zip_length);
}

int zip_key_in_run(const search_request& request, const char* key)
{
    return compare_zip_text(request, key, zip_length) == 0;
}

int match_zip(const search_request& request, const char* line)
{
    char field[field_size];
    get_field(line, field, zip);
    return compare_zip_text(request, field, postal_code_length);
}
