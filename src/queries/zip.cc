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

int find_zip(const char* word, int* index)
{
    char zip_text[zip_size];
    if (word != nullptr) {
        ++*index;
        take_zip(zip_text, word, std::strlen(word));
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
        take_zip(zip_text, start, std::strcspn(start, white_space));
    }

    search_request request;
    request.key = zip_text;
    request.key_length = zip_length;
    request.compare_key = compare_zip;
    request.match_record = match_zip;
    request.file_type = 'z';

    if (database.verbose)
        std::fprintf(stderr, "===want:<%s> = calling get_first('z', %s, xx,xx)\n", zip_text,
                     zip_text);
    if (get_first(request) != 0) {
        std::printf("\n   No records containing zipcode '%s'\n", zip_text);
        return 0;
    }
    return page_results(request);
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
