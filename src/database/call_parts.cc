// Callsign parts: the pieces between slashes told apart, first the home
// callsign, then what each other piece says about where the station was.
#include "database/call_parts.h"

#include <iterator>
#include <vector>

#include "text.h"

namespace {

constexpr std::string_view home_designators[] = {"P", "M", "QRP", "QRPP", "A", "R", "LH", "J", "B"};
constexpr std::string_view no_entity_designators[] = {"MM", "AM"};

constexpr std::size_t shortest_call = 3;
constexpr std::size_t longest_call = 12;

bool is_in(std::string_view piece, const std::string_view* list, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (piece == list[i])
            return true;
    return false;
}

int place_rank(call_place place)
{
    switch (place) {
    case call_place::home: return 0;
    case call_place::call_area: return 1;
    case call_place::other_prefix: return 2;
    case call_place::no_entity: return 3;
    }
    return 0;
}

void move_to(call_parts& parts, call_place place)
{
    if (place_rank(place) > place_rank(parts.place))
        parts.place = place;
}

// The home callsign with the digit of its prefix (its last digit) changed
// to the call area: N6TR/7 works as N7TR, 2M0SQL/3 as 2M3SQL.
std::string with_area(std::string call, char area)
{
    for (std::size_t i = call.size(); i-- > 0;)
        if (is_digit(call[i])) {
            call[i] = area;
            break;
        }
    return call;
}

}  // namespace

bool has_call_form(std::string_view piece)
{
    if (piece.size() < shortest_call || piece.size() > longest_call || !is_letter(piece.back()))
        return false;
    // A digit with a letter before it: 2M0SQL and 4U1ITU are callsigns, 1BC
    // and 12AB a call area and a suffix.
    bool letter = false;
    bool area = false;
    for (char c : piece) {
        if (is_digit(c))
            area = area || letter;
        else if (is_letter(c))
            letter = true;
        else
            return false;
    }
    return area;
}

call_parts read_call_parts(std::string_view text)
{
    call_parts parts;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::vector<std::string> pieces;
    while (true) {
        std::size_t slash = text.find('/');
        std::string piece(text.substr(0, slash));
        upper_case(piece.data());
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        if (slash == std::string_view::npos)
            break;
        text.remove_prefix(slash + 1);
    }
    for (const std::string& piece : pieces) {
        if (!parts.whole.empty())
            parts.whole += '/';
        parts.whole += piece;
    }

    // The home callsign is the longest piece of a callsign's form, the later
    // of two of one length, so that the shorter or the first is the prefix.
    std::size_t home = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (has_call_form(pieces[i]) && (home == pieces.size() || pieces[i].size() >= pieces[home].size()))
            home = i;
    if (home == pieces.size()) {
        parts.operating = parts.whole;
        return parts;
    }
    parts.home = pieces[home];

    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == home)
            continue;
        const std::string& piece = pieces[i];
        if (i > home && is_in(piece, no_entity_designators, std::size(no_entity_designators))) {
            move_to(parts, call_place::no_entity);
        } else if (i > home && is_in(piece, home_designators, std::size(home_designators))) {
            // kept only as a designator
        } else if (piece.size() == 1 && is_digit(piece[0])) {
            if (!parts.area)
                parts.area = piece[0];
            move_to(parts, call_place::call_area);
            continue;
        } else {
            if (parts.prefix.empty())
                parts.prefix = piece;
            move_to(parts, call_place::other_prefix);
            continue;
        }
        if (!parts.designators.empty())
            parts.designators += '/';
        parts.designators += piece;
    }

    switch (parts.place) {
    case call_place::no_entity: break;
    case call_place::other_prefix: parts.operating = parts.prefix; break;
    case call_place::call_area: parts.operating = with_area(parts.home, parts.area); break;
    case call_place::home: parts.operating = parts.home; break;
    }
    return parts;
}
