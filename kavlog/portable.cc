// Logged callsigns: where each form of the core's callsign rule says the
// station was, and the prefixes of the DXCC entities that the callbook's
// countries hold.
#include "portable.h"

#include <cstring>

#include "countries.h"
#include "text.h"

namespace {

// The entities of the callbook's countries; their names are ADIF's, from
// its table.
constexpr dxcc_entity entities[] = {
    {291, true}, {6, true}, {110, true}, {202, false}, {285, false},
    {103, false}, {9, false}, {166, false}, {1, true},
};

// The digit that follows a prefix's letters, or 0.
char area_digit(std::string_view prefix, std::size_t letters)
{
    return letters < prefix.size() && is_digit(prefix[letters]) ? prefix[letters] : 0;
}

// The United States' entities: the second letter of a two-letter prefix
// (KH, AL, WP) and the call area after it.
int us_entity(char second, char digit)
{
    if (second == 'L')
        return 6;
    if (second == 'H') {
        switch (digit) {
        case '6': case '7': return 110;
        case '2': return 103;
        case '0': return 166;
        case '8': return 9;
        default: return 0;
        }
    }
    if (second == 'P') {
        switch (digit) {
        case '2': return 285;
        case '3': case '4': return 202;
        default: return 0;
        }
    }
    return 291;
}

}  // namespace

int entity_of_prefix(std::string_view prefix)
{
    std::string text(prefix);
    upper_case(text.data());
    if (text.empty() || !is_letter(text[0]))
        return 0;
    char first = text[0];
    char second = text.size() > 1 ? text[1] : 0;
    if (first == 'K' || first == 'N' || first == 'W') {
        if (!is_letter(second))
            return 291;
        return us_entity(second, area_digit(text, 2));
    }
    if (first == 'A' && second >= 'A' && second <= 'L')
        return us_entity(second, area_digit(text, 2));
    if (first == 'C' && second == 'Y') {
        char digit = area_digit(text, 2);
        return digit == '0' || digit == '9' ? 0 : 1;   // Sable and St Paul are entities of their own
    }
    if ((first == 'V' && ((second >= 'A' && second <= 'G') || second == 'O' || second == 'X' ||
                          second == 'Y')) ||
        (first == 'C' && ((second >= 'F' && second <= 'K') || second == 'Z')) ||
        (first == 'X' && second >= 'J' && second <= 'O'))
        return 1;
    return 0;
}

int country_block(std::string_view call)
{
    if (call.empty())
        return 0;
    char first = upper_char(call[0]);
    char second = call.size() > 1 ? upper_char(call[1]) : 0;
    if (first == 'K' || first == 'N' || first == 'W' ||
        (first == 'A' && second >= 'A' && second <= 'L'))
        return 291;
    if ((first == 'V' && ((second >= 'A' && second <= 'G') || second == 'O' || second == 'X' ||
                          second == 'Y')) ||
        (first == 'C' && ((second >= 'F' && second <= 'K') || second == 'Y' || second == 'Z')) ||
        (first == 'X' && second >= 'J' && second <= 'O'))
        return 1;
    return 0;
}

std::string trimmed_call(std::string_view text)
{
    // Logs written in columns pad their values with blanks.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string upper(text);
    upper_case(upper.data());
    return upper;
}

logged_call read_logged_call(std::string_view text)
{
    logged_call call;
    call.parts = read_call_parts(text);
    call.home = call.parts.home;
    switch (call.parts.place) {
    case call_place::no_entity: call.place = away_no_entity; break;
    case call_place::other_prefix: call.place = away_other_entity; break;
    case call_place::call_area: call.place = away_same_entity; break;
    case call_place::home: {
        // The designators that say how the station works, not where,
        // leave it at home; any other (/P, /M, /A) takes it away.
        std::string_view rest = call.parts.designators;
        while (!rest.empty()) {
            std::size_t slash = rest.find('/');
            std::string_view designator = rest.substr(0, slash);
            if (designator != "QRP" && designator != "QRPP")
                call.place = away_same_entity;
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        break;
    }
    }
    return call;
}

const dxcc_entity* find_entity(int number)
{
    for (const dxcc_entity& entity : entities)
        if (entity.number == number)
            return &entity;
    return nullptr;
}

int entity_of_state(std::string_view state)
{
    const country* found = country_of_state(state);
    return found ? found->dxcc : 0;
}

int country_of_entity(int number)
{
    if (number == 1)
        return 1;
    for (int us : {291, 6, 110, 202, 285, 103, 9, 166})
        if (number == us)
            return 291;
    return 0;
}
