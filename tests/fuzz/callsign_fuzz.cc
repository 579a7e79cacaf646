// Fuzz target: callsign keys and their comparison. set_call builds a key
// from any text; compare_call and match_call compare it with any index key
// and any line. What must hold: the key has at least six characters and a
// key length of 3, 4 or 6; both answers are -1, 0 or +1 and agree on the
// same six characters; and a text that kavbuild takes as a callsign finds
// its own stored form, as its suffix and as its digit and suffix.
//
// Data: the typed text up to the first NUL byte, then six or more bytes of
// stored form and a line (up to a second NUL byte).
#include <cstdint>
#include <cstring>
#include <string>

#include "builder.h"
#include "database/index_search.h"
#include "queries/callsign.h"
#include "text.h"

namespace {

int check_sign(int r)
{
    if (r != -1 && r != 0 && r != 1)
        __builtin_trap();
    return r;
}

// The key of a text as find_call builds it: at most 11 characters,
// upper-cased, then set_call.
struct built_key {
    char working_copy[call_copy_size];
    char key_area[call_key_size];
    search_request request;

    explicit built_key(const std::string& text)
    {
        std::size_t n = text.size() < call_copy_size - 1 ? text.size() : call_copy_size - 1;
        std::memcpy(working_copy, text.data(), n);
        working_copy[n] = 0;
        upper_case(working_copy);
        std::memset(key_area, 0, sizeof key_area);
        request.key = key_area;
        request.secondary_text = working_copy;
        request.compare_key = compare_call;
        request.match_record = match_call;
        request.file_type = 'c';
        set_call(request, key_area);
        if (request.key_length != 3 && request.key_length != 4 && request.key_length != 6)
            __builtin_trap();
        if (std::strlen(key_area) < 6)
            __builtin_trap();
    }
};

// A stored callsign as an index key reaches the comparer: a 20-byte copy,
// zero-filled behind the key's bytes up to its first NUL.
void as_index_key(const char* stored, char copy[key_copy_size + 1])
{
    std::memset(copy, 0, key_copy_size + 1);
    for (int i = 0; i < 6 && stored[i]; ++i)
        copy[i] = stored[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t end = 0;
    while (end < size && bytes[end] != 0)
        ++end;
    std::string text(bytes, end);
    std::string rest = end < size ? std::string(bytes + end + 1, size - end - 1) : std::string();
    std::size_t line_end = rest.find('\0');
    std::string line = rest.substr(0, line_end);
    if (line.size() > 255)
        line.resize(255);

    built_key typed(text);
    char key[key_copy_size + 1];
    as_index_key(line.c_str(), key);
    int by_key = check_sign(compare_call(typed.request, key));
    int by_line = check_sign(match_call(typed.request, line.c_str()));
    // A line and the index key of its first six characters sort alike (a
    // line feed among them ends the line, while a key holds it as a byte).
    std::size_t feed = line.find('\n');
    if ((feed == std::string::npos || feed >= 6) && by_key != by_line)
        __builtin_trap();

    // A callsign as kavbuild stores it is found by its whole text, by its
    // suffix and by its digit and suffix.
    char stored[stored_size];
    if (stored_form(text, stored) == 0 && text.find(' ') == std::string::npos) {
        std::string stored_line(stored, stored_size);
        stored_line += ",REST OF A RECORD\n";
        if (check_sign(match_call(typed.request, stored_line.c_str())) != 0)
            __builtin_trap();
        std::string suffix(stored + 3, stored + 6);
        while (!suffix.empty() && suffix.back() == ' ')
            suffix.pop_back();
        if (suffix.size() >= 2) {
            built_key by_suffix(suffix);
            if (check_sign(match_call(by_suffix.request, stored_line.c_str())) != 0)
                __builtin_trap();
        }
        built_key by_area(std::string(1, stored[2]) + suffix);
        if (check_sign(match_call(by_area.request, stored_line.c_str())) != 0)
            __builtin_trap();
        as_index_key(stored, key);
        if (check_sign(compare_call(typed.request, key)) != 0)
            __builtin_trap();
    }
    return 0;
}
