// Name search: by last name (a "*" makes it a prefix) and the beginning of
// a first name, on the name file, which is sorted by last name and keyed by
// the first 16 characters of it.
#include "queries/name.h"

#include <cstring>
#include <string>

#include "database/record.h"
#include "text.h"
#include "text_fold.h"

namespace {

constexpr int name_index_key_length = name_key_size - 1;

// Copies text up to its first "*" into a name buffer, cut to the buffer's
// 31 characters; nonzero when text held a "*".
int take_name(char* name, const char* text)
{
    std::size_t length = std::strcspn(text, "*");
    int starred = text[length] == '*';
    if (length > name_size - 1)
        length = name_size - 1;
    std::memcpy(name, text, length);
    name[length] = 0;
    return starred;
}

}  // namespace

void set_name_query(name_query& query, const char* last_text, const char* first_text)
{
    query = {};
    search_request& request = query.request;
    request.wildcard = take_name(query.last, last_text);
    request.key_length = request.wildcard ? static_cast<int>(std::strlen(query.last))
                                          : name_index_key_length;
    upper_case(query.last);

    // A first name is always a prefix; its "*" only ends it.
    take_name(query.first, first_text);
    upper_case(query.first);

    std::size_t key_chars = std::strlen(query.last);
    std::memcpy(query.key, query.last,
                key_chars < name_index_key_length ? key_chars : name_index_key_length);
    request.key = query.key;
    request.secondary_text = query.first;
    request.primary_text = query.last;
    request.secondary_length = static_cast<int>(std::strlen(query.first));
    request.primary_length = static_cast<int>(std::strlen(query.last));
    request.compare_key = compare_name;
    request.match_record = match_name;
    request.file_type = 'n';
    // Without a first name the matcher takes every line of the last name's
    // run, which the index keys tell whole when they hold the prefix, or
    // the name and the end of it.
    std::size_t most = request.wildcard ? name_index_key_length : name_index_key_length - 1;
    if (query.first[0] == 0 && std::strlen(query.last) <= most)
        request.key_in_run = name_key_in_run;
}

search_result search_name(const char* last_text, const char* first_text, search_cursor& cursor,
                          record_sink& sink, name_query& query)
{
    set_name_query(query, last_text, first_text);
    search_result result = run_search(query.request, cursor, sink);
    // Both texts are folded, whichever of them changes. Nothing was
    // delivered before a miss, so the retry starts the sink afresh.
    std::string last_folded = last_text, first_folded = first_text;
    bool last_changed = folded_form(last_text, last_folded);
    bool first_changed = folded_form(first_text, first_folded);
    if ((result == search_result::no_record || result == search_result::redirect) &&
        (last_changed || first_changed)) {
        name_query folded;
        set_name_query(folded, last_folded.c_str(), first_folded.c_str());
        result = run_search(folded.request, cursor, sink);
    }
    return result == search_result::redirect ? search_result::no_record : result;
}

int compare_name(const search_request& request, const char* key)
{
    return compare_key_start(request.key, key, request.primary_length, name_index_key_length);
}

int name_key_in_run(const search_request& request, const char* key)
{
    const char* last = request.primary_text ? request.primary_text : "";
    if (request.wildcard == 1)
        return compare_start(last, key, request.primary_length) == 0;
    return std::strcmp(last, key) == 0;
}

int match_name(const search_request& request, const char* line)
{
    char field[field_size];
    const char* last = request.primary_text ? request.primary_text : "";
    get_field(line, field, last_name);

    int r;
    if (request.wildcard == 1)
        r = compare_start(last, field, request.key_length);
    else
        r = std::strcmp(last, field);
    if (r < 0)
        return -1;

    const char* first = request.secondary_text;
    if (r == 0 && first != nullptr && first[0] != 0) {
        get_field(line, field, first_name);
        r = compare_start(first, field, request.secondary_length);
    }
    return r == 0 ? 0 : 1;
}
