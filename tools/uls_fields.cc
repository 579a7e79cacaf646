// Placing the fields of a licence-file line: a reading of the line is the
// stray separators it is taken to hold; the reading without any comes
// first and, when every check holds, is the only one looked at.
#include "uls_fields.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "text.h"

namespace {

bool all_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), is_digit);
}

std::string_view at(const std::string_view* f, int position) { return f[position - 1]; }

bool date_form(std::string_view t)
{
    return t.empty() || (t.size() == 10 && t[2] == '/' && t[5] == '/' && all_digits(t.substr(0, 2)) &&
                         all_digits(t.substr(3, 2)) && all_digits(t.substr(6)));
}

// Empty or one capital letter.
bool letter_form(std::string_view t) { return t.empty() || (t.size() == 1 && is_upper(t[0])); }

// A callsign as the files write it: letters and digits, a digit among them.
bool callsign_form(std::string_view t)
{
    return t.size() >= 3 && t.size() <= 10 &&
           std::all_of(t.begin(), t.end(), [](char c) { return is_letter(c) || is_digit(c); }) &&
           std::any_of(t.begin(), t.end(), is_digit);
}

// A field of fixed form scores 1 when it holds such a value, 0 when it is
// empty, -1 when it holds something else: a reading that empties a field
// of fixed form is no better for it.
int form(std::string_view t, bool holds) { return t.empty() ? 0 : holds ? 1 : -1; }

int hd_callsign(const std::string_view* f) { return form(at(f, 5), callsign_form(at(f, 5))); }
int hd_status(const std::string_view* f) { return form(at(f, 6), letter_form(at(f, 6))); }
int hd_service(const std::string_view* f)
{
    std::string_view s = at(f, 7);
    return form(s, s.size() == 2 && is_upper(s[0]) && is_upper(s[1]));
}
int hd_granted(const std::string_view* f) { return form(at(f, 8), date_form(at(f, 8))); }
int hd_expires(const std::string_view* f) { return form(at(f, 9), date_form(at(f, 9))); }
int hd_cancelled(const std::string_view* f) { return form(at(f, 10), date_form(at(f, 10))); }

int en_callsign(const std::string_view* f) { return form(at(f, 5), callsign_form(at(f, 5))); }
int en_entity(const std::string_view* f)
{
    std::string_view e = at(f, 6);
    return form(e, e.size() <= 2 && std::all_of(e.begin(), e.end(), is_upper));
}
// The names as a licensee has them: a middle initial of one letter at
// most, a suffix of three, and no first name without a last name.
int en_initial(const std::string_view* f) { return at(f, 10).size() <= 1 ? 0 : -1; }
int en_last_name(const std::string_view* f) { return at(f, 9).empty() || !at(f, 11).empty() ? 0 : -1; }
// A suffix is one of the short list that names take (JR, III, 2ND), a
// period after it allowed.
int en_suffix(const std::string_view* f)
{
    std::string_view s = at(f, 12);
    if (s.empty())
        return 0;
    if (s.back() == '.')
        s.remove_suffix(1);
    static constexpr std::string_view suffixes[] = {"JR", "SR", "I", "II", "III", "IV", "V", "VI",
                                                    "VII", "VIII", "IX", "X", "2ND", "3RD", "4TH",
                                                    "5TH"};
    bool listed = false;
    for (std::string_view known : suffixes)
        listed = listed || same_any_case(s, known);
    return form(at(f, 12), listed);
}
// Names and cities hold no digits, which tells them from the house number
// or flat of a street that a stray split.
int no_digits(std::string_view t) { return std::any_of(t.begin(), t.end(), is_digit) ? -1 : 0; }
int en_names(const std::string_view* f) { return no_digits(at(f, 9)) + no_digits(at(f, 11)); }
int en_city(const std::string_view* f) { return no_digits(at(f, 17)); }
// A telephone or fax number: ten digits.
int en_phone(const std::string_view* f)
{
    return form(at(f, 13), at(f, 13).size() == 10 && all_digits(at(f, 13))) +
           form(at(f, 14), at(f, 14).size() == 10 && all_digits(at(f, 14)));
}
// An address for mail: a name, an @ and a domain, no blank.
int en_email(const std::string_view* f)
{
    std::string_view e = at(f, 15);
    std::size_t at_sign = e.find('@');
    bool address = at_sign != std::string_view::npos && at_sign > 0 &&
                   e.find('.', at_sign) != std::string_view::npos && e.find(' ') == std::string_view::npos;
    return form(e, address);
}
int en_state(const std::string_view* f)
{
    std::string_view s = at(f, 18);
    return form(s, s.size() == 2 && is_letter(s[0]) && is_letter(s[1]));
}
int en_zip(const std::string_view* f)
{
    std::string_view z = at(f, 19);
    return form(z, ((z.size() == 5 || z.size() == 9) && all_digits(z)) ||
                       (z.size() == 10 && z[5] == '-' && all_digits(z.substr(0, 5)) &&
                        all_digits(z.substr(6))));
}
// The licensee id: L and eight digits.
int en_licensee_id(const std::string_view* f)
{
    std::string_view id = at(f, 7);
    return form(id, id.size() == 9 && id[0] == 'L' && all_digits(id.substr(1)));
}
// A person's entity name is made of the names that follow it, last name
// first ("Taylor, Linda W, III": last name, first name, middle initial,
// suffix); a reading that gives them back is right about them. A club's
// name, or none, tells nothing.
int en_entity_name(const std::string_view* f)
{
    std::string_view entity = at(f, 8);
    const std::string_view names[] = {at(f, 11), at(f, 9), at(f, 10), at(f, 12)};
    if (entity.empty() || names[0].empty() || names[1].empty())
        return 0;
    auto counted = [](char c) { return is_letter(c) || is_digit(c) || static_cast<unsigned char>(c) >= 0x80; };
    std::size_t e = 0;
    for (std::string_view name : names)
        for (char c : name) {
            if (!counted(c))
                continue;
            while (e < entity.size() && !counted(entity[e]))
                ++e;
            if (e == entity.size() || upper_char(entity[e]) != upper_char(c))
                return 0;
            ++e;
        }
    while (e < entity.size() && !counted(entity[e]))
        ++e;
    return e == entity.size() ? 1 : 0;
}
int en_frn(const std::string_view* f)
{
    std::string_view n = at(f, 23);
    return form(n, n.size() == 10 && all_digits(n));
}
int en_applicant(const std::string_view* f) { return form(at(f, 24), letter_form(at(f, 24))); }
int en_status(const std::string_view* f) { return form(at(f, 26), letter_form(at(f, 26))); }
int en_status_date(const std::string_view* f) { return form(at(f, 27), date_form(at(f, 27))); }

int am_callsign(const std::string_view* f) { return form(at(f, 5), callsign_form(at(f, 5))); }
int am_class(const std::string_view* f) { return form(at(f, 6), letter_form(at(f, 6))); }
int am_group(const std::string_view* f) { return form(at(f, 7), letter_form(at(f, 7))); }
int am_region(const std::string_view* f) { return form(at(f, 8), at(f, 8).size() <= 2 && all_digits(at(f, 8))); }
int am_flags(const std::string_view* f)
{
    int n = 0;
    for (int p : {10, 11, 12, 13, 14})
        n += form(at(f, p), at(f, p) == "Y" || at(f, p) == "N");
    return n;
}
int am_previous(const std::string_view* f) { return form(at(f, 16), callsign_form(at(f, 16))); }
int am_previous_class(const std::string_view* f) { return form(at(f, 17), letter_form(at(f, 17))); }

constexpr uls_check hd_checks[] = {hd_callsign, hd_status, hd_service, hd_granted, hd_expires,
                                   hd_cancelled, nullptr};
constexpr uls_check en_checks[] = {en_callsign, en_entity, en_licensee_id, en_entity_name,
                                   en_initial, en_last_name, en_suffix, en_names, en_city,
                                   en_phone, en_email, en_state, en_zip, en_frn,
                                   en_applicant, en_status, en_status_date, nullptr};
constexpr uls_check am_checks[] = {am_callsign, am_class, am_group, am_region, am_flags,
                                   am_previous, am_previous_class, nullptr};

// Free text: the file numbers of every file, and the names, addresses
// and other texts of EN.
constexpr int hd_texts[] = {3, 4, 0};
constexpr int en_texts[] = {3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 25, 0};
constexpr int am_texts[] = {3, 4, 15, 0};

constexpr int hd_read[] = {5, 6, 7, 8, 9, 0};
constexpr const char* hd_read_names[] = {"callsign", "status", "service", "grant date", "expiry date"};
constexpr int en_read[] = {6, 8, 9, 10, 11, 12, 16, 17, 18, 19, 20, 0};
constexpr const char* en_read_names[] = {"entity type", "entity name", "first name", "middle initial",
                                         "last name", "suffix", "street", "city", "state",
                                         "zip code", "PO box"};
constexpr int am_read[] = {5, 6, 16, 17, 0};
constexpr const char* am_read_names[] = {"callsign", "operator class", "previous callsign",
                                         "previous class"};

// The score of a reading, and whether any of its checks fails.
int score(const uls_check* checks, const std::string_view* f, bool& fails)
{
    int n = 0;
    fails = false;
    for (const uls_check* c = checks; *c; ++c) {
        int s = (*c)(f);
        fails = fails || s < 0;
        n += s;
    }
    return n;
}

// A reading: the positions of its stray separators, in order (0 unused).
struct reading {
    int strays[uls_most_strays] = {};
    int count = 0;
};

// The fields of a reading: position p is the raw fields from p plus the
// strays before it, joined with a blank over the strays inside it.
void read_fields(const std::string_view* raw, const reading& r, std::string_view* f,
                 std::string* joined, int last)
{
    int shift = 0, k = 0, used = 0;
    for (int p = 1; p <= last; ++p) {
        int inside = 0;
        while (k + inside < r.count && r.strays[k + inside] == p)
            ++inside;
        std::size_t first = static_cast<std::size_t>(p - 1 + shift);
        if (inside == 0) {
            f[p - 1] = first < max_uls_fields ? raw[first] : std::string_view();
        } else {
            // The pieces joined by one blank; an empty piece (two
            // separators side by side) adds nothing.
            std::string& text = joined[used++];
            text.assign(raw[first]);
            for (int j = 1; j <= inside; ++j) {
                std::string_view piece;
                if (first + static_cast<std::size_t>(j) < max_uls_fields)
                    piece = raw[first + static_cast<std::size_t>(j)];
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                while (!piece.empty() && piece.front() == ' ')
                    piece.remove_prefix(1);
                if (!text.empty() && !piece.empty())
                    text += ' ';
                text.append(piece);
            }
            f[p - 1] = text;
        }
        shift += inside;
        k += inside;
    }
    for (int p = last + 1; p <= max_uls_fields; ++p)
        f[p - 1] = {};
}

// Every stray of a reading stands inside a text: the first and the last
// piece of a field that strays split hold text; a piece between them may
// be empty, where two separators stand side by side ("Cooper ||, Ray").
bool plausible(const std::string_view* raw, int count, const reading& r)
{
    int shift = 0;
    for (int k = 0; k < r.count;) {
        int inside = 1;
        while (k + inside < r.count && r.strays[k + inside] == r.strays[k])
            ++inside;
        int first = r.strays[k] - 1 + shift;
        int end = first + inside;
        if (end >= std::min(count, static_cast<int>(max_uls_fields)) || raw[first].empty() ||
            raw[end].empty())
            return false;
        shift += inside;
        k += inside;
    }
    return true;
}

// Two readings agree on a field that they give the same text, blanks at
// its ends aside.
bool same_text(std::string_view a, std::string_view b)
{
    auto trim = [](std::string_view t) {
        while (!t.empty() && t.front() == ' ')
            t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ')
            t.remove_suffix(1);
        return t;
    };
    return trim(a) == trim(b);
}

}  // namespace

// A line may end early, its missing fields read as empty; it is short only
// when it ends before the field that tells whether it is taken: the
// service of a licence, the type of an entity, the callsign of an amateur
// line.
const uls_layout hd_fields = {"HD", 59, 7, hd_checks, hd_texts, hd_read, hd_read_names};
const uls_layout en_fields = {"EN", 30, 6, en_checks, en_texts, en_read, en_read_names};
const uls_layout am_fields = {"AM", 18, 5, am_checks, am_texts, am_read, am_read_names};

int place_fields(const uls_layout& layout, std::string_view line, uls_placed& placed)
{
    int last_read = 0;
    for (const int* p = layout.read_positions; *p; ++p)
        last_read = std::max(last_read, *p);
    const int last = std::max(last_read, 27);   // the last position a check looks at
    const int wanted = std::min(max_uls_fields, last + uls_most_strays);

    // The fields as they stand, cut straight into the record: those read,
    // and room for the strays; the rest are only counted.
    std::string_view* f = placed.fields;
    int count = 0;
    std::size_t begin = 0;
    for (;;) {
        std::size_t bar = line.find('|', begin);
        if (count == wanted) {
            count += static_cast<int>(std::count(line.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 line.end(), '|')) + 1;
            break;
        }
        f[count++] = line.substr(begin, bar == std::string_view::npos ? std::string_view::npos : bar - begin);
        if (bar == std::string_view::npos)
            break;
        begin = bar + 1;
    }
    const int kept = std::min(count, wanted);
    for (int p = kept; p < placed.filled; ++p)
        f[p] = {};
    placed.filled = kept;
    placed.count = count;
    placed.strays = 0;
    if (placed.in_doubt) {
        placed.in_doubt = false;
        placed.doubtful.clear();
        std::fill(std::begin(placed.doubt), std::end(placed.doubt), false);
    }

    // Nearly every line holds: read as it stands.
    bool fails = false;
    int best = score(layout.checks, f, fails);
    if (!fails)
        return count;

    std::string_view raw[max_uls_fields];
    std::copy(f, f + kept, raw);
    placed.filled = std::max(kept, last);
    reading none;
    // The readings with one stray, then two; of the best score, those with
    // the fewest strays are kept.
    std::vector<reading> winners{none};
    std::vector<reading> level;
    std::string joined[uls_most_strays];
    std::string_view tried[max_uls_fields];
    bool best_fails = true;
    for (int strays = 1; strays <= uls_most_strays && best_fails; ++strays) {
        int level_best = -1000;
        bool level_best_fails = true;
        level.clear();
        auto consider = [&](const reading& r) {
            if (!plausible(raw, count, r))
                return;
            read_fields(raw, r, tried, joined, last);
            bool level_fails = false;
            int s = score(layout.checks, tried, level_fails);
            if (s > level_best) {
                level_best = s;
                level_best_fails = level_fails;
                level.clear();
            }
            if (s == level_best)
                level.push_back(r);
        };
        for (const int* a = layout.text_positions; *a; ++a) {
            if (strays == 1) {
                consider(reading{{*a, 0}, 1});
                continue;
            }
            for (const int* b = a; *b; ++b)
                consider(reading{{*a, *b}, 2});
        }
        if (level_best > best) {
            best = level_best;
            best_fails = level_best_fails;
            winners.swap(level);
        }
    }
    // Where even the best reading with strays leaves a field of the wrong
    // form, its place is no more certain than the line's as it stands: the
    // fields the two place apart are in doubt.
    if (best_fails && winners[0].count > 0)
        winners.push_back(none);
    read_fields(raw, winners[0], placed.fields, placed.joined, last);
    placed.strays = winners[0].count;
    if (winners.size() == 1)
        return count;

    // The winners disagree: the read fields they agree on are placed, the
    // others left empty.
    std::string first[max_uls_fields];
    for (int p = 1; p <= last; ++p)
        first[p - 1].assign(placed.fields[p - 1]);
    bool differs[max_uls_fields] = {};
    for (std::size_t w = 1; w < winners.size(); ++w) {
        read_fields(raw, winners[w], tried, joined, last);
        for (int p = 1; p <= last; ++p)
            differs[p - 1] = differs[p - 1] || !same_text(tried[p - 1], first[p - 1]);
    }
    const char* const* name = layout.read_names;
    for (const int* p = layout.read_positions; *p; ++p, ++name) {
        if (!differs[*p - 1])
            continue;
        placed.fields[*p - 1] = {};
        placed.doubt[*p - 1] = true;
        placed.in_doubt = true;
        if (!placed.doubtful.empty())
            placed.doubtful += ", ";
        placed.doubtful += *name;
    }
    if (placed.in_doubt)
        placed.strays = 0;
    return count;
}
