// Logged callsigns: the pieces of W1AW/P or KH6/W1AW/M told apart (the home
// callsign, the designators, a call area, a prefix), and the prefixes of
// the DXCC entities that the callbook's countries hold.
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

// The designators after a callsign that say how, not where, the station
// works, and those that say it is away from home.
constexpr const char* at_home_designators[] = {"QRP", "QRPP"};
constexpr const char* away_designators[] = {"P", "M", "A", "R"};
constexpr const char* no_entity_designators[] = {"MM", "AM"};

bool is_one_of(const std::string& piece, const char* const* list, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (piece == list[i])
            return true;
    return false;
}

bool all_letters(std::string_view text)
{
    for (char c : text)
        if (!is_letter(c))
            return false;
    return !text.empty();
}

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

int place_rank(station_place place)
{
    switch (place) {
    case at_home: return 0;
    case away_same_entity: return 1;
    case away_other_entity: return 2;
    case away_no_entity: return 3;
    }
    return 0;
}

}  // namespace

bool is_home_form(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && is_letter(text[i]))
        ++i;
    if (i < 1 || i > 2 || i >= text.size() || !is_digit(text[i]))
        return false;
    std::size_t suffix = text.size() - i - 1;
    return suffix >= 1 && suffix <= 3 && all_letters(text.substr(i + 1));
}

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
    std::string upper = trimmed_call(text);
    std::string_view rest(upper);
    // The pieces between slashes; the first of the stored form is the home
    // callsign, the others say where the station was.
    std::string pieces[8];
    int count = 0;
    while (count < 8) {
        std::size_t slash = rest.find('/');
        pieces[count++] = std::string(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    int home = -1;
    for (int i = 0; i < count && home < 0; ++i)
        if (is_home_form(pieces[i]))
            home = i;
    if (home < 0)
        return call;
    call.home = pieces[home];
    for (int i = 0; i < count; ++i) {
        if (i == home || pieces[i].empty())
            continue;
        const std::string& piece = pieces[i];
        station_place place = at_home;
        int entity = 0;
        if (is_one_of(piece, at_home_designators, std::size(at_home_designators))) {
            place = at_home;
        } else if (is_one_of(piece, no_entity_designators, std::size(no_entity_designators))) {
            place = away_no_entity;
        } else if (is_one_of(piece, away_designators, std::size(away_designators))) {
            place = away_same_entity;
        } else if (piece.size() == 1 && is_digit(piece[0])) {
            place = away_same_entity;
        } else {
            // A prefix (KH6, VE3, DL): the station worked from its entity.
            place = away_other_entity;
            entity = entity_of_prefix(piece);
        }
        // The piece that moves the station furthest says where it was.
        if (place_rank(place) > place_rank(call.place)) {
            call.place = place;
            bool names_place = place == away_other_entity || (piece.size() == 1 && is_digit(piece[0]));
            call.prefix = names_place ? piece : "";
            call.prefix_entity = entity;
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
