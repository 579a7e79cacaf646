// Zip code search: the records whose zip code begins with five characters,
// on the zip file, sorted by zip code. The zip text is taken as typed: no
// upper-casing, no wildcard.
#include "queries/zip.h"

#include <cstdio>
#include <cstring>

#include "database/files.h"
#include "database/record.h"
#include "output/pager.h"
#include "platform/platform.h"

namespace {

constexpr int input_size = 256;
constexpr int zip_length = zip_size - 1;
constexpr const char* white_space = " \t\n\r\v\f";

void take_zip(char* held, const char* text, std::size_t length)
{
    if (length > zip_length)
        length = zip_length;
    std::memcpy(held, text, length);
    held[length] = 0;
}

// The zip text against a zip field or index key: at most five characters,
// ending after the zip text's terminator when it is shorter.
int compare_zip_text(const search_request& request, const char* other)
{
    int length = request.key_length < zip_length ? request.key_length : zip_length;
    if (length <= 0)
        return 0;
    int r = std::strncmp(request.key, other, static_cast<std::size_t>(length));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

void set_zip_query(zip_query& query, const char* text, std::size_t length)
{
    query = {};
    take_zip(query.zip_text, text, length);
    search_request& request = query.request;
    request.key = query.zip_text;
    request.key_length = zip_length;
    request.compare_key = compare_zip;
    request.match_record = match_zip;
    request.file_type = 'z';
}

int find_zip(const char* word, int* index)
{
    zip_query query;
    if (word != nullptr) {
        ++*index;
        set_zip_query(query, word, std::strlen(word));
    } else {
        char input[input_size];
        std::fputs("*** Zipcode Search ***\n", stdout);
        std::fputs("\nInput ZIP Code: ", stdout);
        if (platform.read_input(input, input_size) == nullptr)
            end_process(0);
        // The zip code is the first word of the line, so leading blanks
        // and a short line end find the same records as the word after Z.
        const char* start = input + std::strspn(input, white_space);
        if (*start == 0)
            return 0;
        set_zip_query(query, start, std::strcspn(start, white_space));
    }

    if (database.verbose)
        std::fprintf(stderr, "===want:<%s> = calling get_first('z', %s, xx,xx)\n", query.zip_text,
                     query.zip_text);
    int result = list_records(query.request);
    if (result == search_no_record || result == search_redirect) {
        std::printf("\n   No records containing zipcode '%s'\n", query.zip_text);
        return 0;
    }
    return result;
}

int compare_zip(const search_request& request, const char* key)
{
    return compare_zip_text(request, key);
}

int match_zip(const search_request& request, const char* line)
{
    char field[field_size];
    get_field(line, field, zip);
    return compare_zip_text(request, field);
}
