// Callsigns as loggers hear them and users type them, read into their
// parts: the operating prefix the station worked under (if any), the home
// callsign, a call area, and the designators that say how it worked
// (VE3/K1ABC, KH7K/W1QZH, N6TR/7, RV0AL/0/P, TF/DL2NWK/MM). The one
// reading of a callsign with a slash for kavd, kavlog and the search page;
// kav's own lookup keeps its six-character key.
#pragma once

#include <string>
#include <string_view>

// Where a callsign says the station worked.
enum class call_place {
    home,          // alone, or with a designator that keeps the home entity (/P /M /QRP /A ...)
    call_area,     // CALL/digit: another call area of the home country
    other_prefix,  // PFX/CALL or CALL/PFX: under that prefix, wherever it leads
    no_entity,     // /MM or /AM: at sea or in the air, in no entity
};

struct call_parts {
    std::string whole;        // the text trimmed and upper-cased, its empty pieces dropped
    std::string home;         // the home callsign (W1QZH); empty when no piece has a callsign's form
    std::string prefix;       // the operating prefix (KH7K, VE3, DL, M); empty when none
    char area = 0;            // the call area of N6TR/7 ('7'); 0 when none
    std::string designators;  // the designators in order, joined by '/' ("P", "QRP/P", "MM")
    call_place place = call_place::home;
    // What the entity is found from: the prefix; the home callsign with its
    // area's digit put in (N6TR/7 is N7TR); the home callsign; or, with no
    // home callsign, the whole text. Empty for no_entity.
    std::string operating;
};

// Reads a logged or typed callsign (any case, blanks around it ignored).
//  - Pieces after the home callsign that are P, M, QRP, QRPP, A, R, LH, J or
//    B are designators that keep the home entity; MM and AM are maritime
//    and aeronautical mobile; a single digit is a call area.
//  - Of the other pieces the first is the operating prefix. When two
//    pieces have a callsign's form (KH7K/W1QZH, VP2V/AA7V), the shorter is
//    the prefix, and of two of one length the first.
call_parts read_call_parts(std::string_view text);

// Whether a piece has a callsign's form: letters and digits, a digit with a
// letter somewhere before it, ending in a letter, three to twelve
// characters (W1AW, 2M0SQL, KG44WW, K1ABCD). VE3, KH6, DL, P and 1BC (a call
// area and a suffix) have not.
bool has_call_form(std::string_view piece);
