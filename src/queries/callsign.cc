// Callsign lookup: a whole callsign, a digit and suffix, or a bare suffix,
// keyed suffix first on the callsign file, whose lines and index keys hold
// the six-character stored form (prefix in 0-1, digit in 2, suffix in 3-5).
// A whole callsign whose record is a redirect (OLD,NEW) is looked up again
// under its new callsign.
#include "queries/callsign.h"

#include <cstdio>
#include <cstring>

#include "database/files.h"
#include "database/format.h"
#include "text.h"

namespace {

// Cuts and upper-cases the request text, has set_call turn it into a blank-padded key, and gives
// run_search that key with compare_call for index keys and match_call for record lines.
// search_call_at repeats this for each redirect, passing the same cursor and sink along and noting
// each hop in the trail. find_call runs the lookup on the shared database and copies the cursor's
// outcome back to it.
constexpr int set_call_text_size = 10;   // set_call reads 9 characters
constexpr int suffix_size = 4;           // 3 suffix characters
constexpr int prefix_size = 9;           // up to 8 prefix characters

// The request's key against six stored characters, over key_length
// characters, as unsigned bytes.
int compare_stored(const search_request& request, const char* stored)
{
    char ordered[stored_size];
    index_order(stored, ordered);
    // A bare suffix compares 3 characters and a digit with suffix 4, so such a request matches
    // every callsign that shares them; the cap keeps i inside ordered.
    int length = request.key_length < stored_size ? request.key_length : stored_size;
    for (int i = 0; i < length; ++i) {
        auto k = static_cast<unsigned char>(request.key[i]);
        auto s = static_cast<unsigned char>(ordered[i]);
        if (k != s)
            return k < s ? -1 : 1;
    }
    return 0;
}

// Copies at most room - 1 characters and always terminates: "ABCD" with room 4 becomes "ABC". room
// must be at least 1, since room - 1 would wrap at 0.
void copy_cut(char* destination, const char* text, std::size_t room)
{
    std::size_t length = std::strlen(text);
    if (length > room - 1)
        length = room - 1;
    std::memcpy(destination, text, length);
    destination[length] = 0;
}

search_result search_call_at(const char* text, int depth, search_cursor& cursor,
                             record_sink& sink, call_trail& trail)
{
    char working_copy[call_copy_size];
    char key_area[call_key_size] = {};
    copy_cut(working_copy, text, sizeof working_copy);
    upper_case(working_copy);
    trail.ended_at = text;

    search_request request;
    request.key = key_area;
    request.secondary_text = working_copy;
    request.primary_text = nullptr;
    request.primary_length = 0;
    request.compare_key = compare_call;
    request.match_record = match_call;
    request.wildcard = 0;
    request.file_type = 'c';
    request.verbose = cursor.source->verbose;
    set_call(request, key_area);
    request.secondary_length = static_cast<int>(std::strlen(working_copy));

    search_result result = run_search(request, cursor, sink);
    if (result != search_result::redirect)
        return result;
    if (depth >= redirect_depth_limit)
        return search_result::chain_too_long;
    // The nested lookup reads into the line buffer, so the new callsign is
    // copied out of it first.
    const char* comma = std::strchr(cursor.line, ',');
    char* new_call = trail.to[depth];
    std::size_t length = std::strcspn(comma + 1, "\n");
    if (length > call_copy_size - 1)
        length = call_copy_size - 1;
    std::memcpy(new_call, comma + 1, length);
    new_call[length] = 0;
    copy_cut(trail.from[depth], working_copy, call_copy_size);
    trail.redirects = depth + 1;
    return search_call_at(new_call, depth + 1, cursor, sink, trail);
}

}  // namespace

search_result search_call(const char* text, search_cursor& cursor, record_sink& sink,
                          call_trail& trail)
{
    trail = {};
    return search_call_at(text, 0, cursor, sink, trail);
}

// Fills key_area and key_length but not request.key, which the caller must point at key_area. A
// null secondary_text counts as empty and gives a key of blanks.
int set_call(search_request& request, char* key_area)
{
    char text[set_call_text_size];
    copy_cut(text, request.secondary_text ? request.secondary_text : "", sizeof text);
    const char* digit = std::strpbrk(text, "0123456789");

    if (digit == nullptr) {
        if (request.verbose)
            std::fprintf(stderr, "No area in [%s]\n", text);
        char suffix[suffix_size];
        copy_cut(suffix, text, sizeof suffix);
        // The padding is part of the compared key: "AW" compares as "AW" and a blank, so it does
        // not match the suffix AWX.
        std::snprintf(key_area, call_key_size, "%-3s   ", suffix);
        request.key_length = 3;
    } else if (digit == text) {
        if (request.verbose)
            std::fprintf(stderr, "No prefix in [%s]\n", text);
        char suffix[suffix_size];
        copy_cut(suffix, digit + 1, sizeof suffix);
        // "1AW" becomes "AW 1" and two blanks, of which the first 4 characters count.
        std::snprintf(key_area, call_key_size, "%-3s%c  ", suffix, *digit);
        request.key_length = 4;
    } else {
        if (request.verbose)
            std::fprintf(stderr, "All in [%s] - num:[%s]\n", text, digit);
        char suffix[suffix_size];
        char prefix[prefix_size];
        copy_cut(suffix, digit + 1, sizeof suffix);
        auto prefix_length = static_cast<std::size_t>(digit - text);
        // At most 8 characters, as text holds 9 and the digit is one of them.
        std::memcpy(prefix, text, prefix_length);
        prefix[prefix_length] = 0;
        // "VE3ABC" becomes "ABC3VE".
        std::snprintf(key_area, call_key_size, "%-3s%c%-2s", suffix, *digit, prefix);
        request.key_length = whole_call_key_length;
    }
    if (request.verbose) {
        std::fprintf(stderr, "set_call [%s] -> [%s]\n",
                     request.secondary_text ? request.secondary_text : "", key_area);
        std::fflush(stderr);
    }
    return 0;
}

int compare_call(const search_request& request, const char* key)
{
    return compare_stored(request, key);
}

int match_call(const search_request& request, const char* line)
{
    return compare_stored(request, line);
}
