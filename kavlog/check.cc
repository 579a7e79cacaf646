// Check: a contact's callsign looked up by its home callsign; a miss counts
// only where the callbook could hold the callsign (its country is one the
// database holds records of), a replaced callsign names its new holder,
// and the licence's dates are set against the contact's QSO_DATE.
#include "check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/record.h"
#include "database/record_dates.h"
#include "entity.h"
#include "place.h"
#include "portable.h"
#include "text.h"

namespace {

struct band_range {
    const char* band;
    double lowest;   // MHz
    double highest;
};
// ADIF's bands.
constexpr band_range bands[] = {
    {"2190m", 0.1357, 0.1378}, {"630m", 0.472, 0.479}, {"560m", 0.501, 0.504},
    {"160m", 1.8, 2.0},        {"80m", 3.5, 4.0},       {"60m", 5.06, 5.45},
    {"40m", 7.0, 7.3},         {"30m", 10.1, 10.15},    {"20m", 14.0, 14.35},
    {"17m", 18.068, 18.168},   {"15m", 21.0, 21.45},    {"12m", 24.89, 24.99},
    {"10m", 28.0, 29.7},       {"8m", 40.0, 45.0},      {"6m", 50.0, 54.0},
    {"5m", 54.000001, 69.9},   {"4m", 70.0, 71.0},      {"2m", 144.0, 148.0},
    {"1.25m", 222.0, 225.0},   {"70cm", 420.0, 450.0},  {"33cm", 902.0, 928.0},
    {"23cm", 1240.0, 1300.0},  {"13cm", 2300.0, 2450.0}, {"9cm", 3300.0, 3500.0},
    {"6cm", 5650.0, 5925.0},   {"3cm", 10000.0, 10500.0}, {"1.25cm", 24000.0, 24250.0},
    {"6mm", 47000.0, 47200.0}, {"4mm", 75500.0, 81000.0}, {"2.5mm", 119980.0, 123000.0},
    {"2mm", 134000.0, 149000.0}, {"1mm", 241000.0, 250000.0}, {"submm", 300000.0, 7500000.0},
};

std::string value_of(const adif_piece& contact, const char* name)
{
    const adif_field* field = find_field(contact, name);
    return field ? std::string(field_value(contact, *field)) : std::string();
}

// QSO_DATE as YYYYMMDD: eight digits of a date from 1930 on; 0 when not.
long contact_date(const std::string& text)
{
    if (text.size() != 8)
        return 0;
    for (char c : text)
        if (!is_digit(c))
            return 0;
    long date = std::atol(text.c_str());
    long year = date / 10000;
    long month = date / 100 % 100;
    long day = date % 100;
    if (year < 1930 || month < 1 || month > 12 || day < 1)
        return 0;
    constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > month_days[month - 1] + (month == 2 && leap ? 1 : 0))
        return 0;
    return date;
}

std::string iso_date(long date)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", date / 10000, date / 100 % 100, date % 100);
    return text;
}

std::string name_of_record(const std::string& line)
{
    split_record record;
    split_record_line(line.c_str(), record);
    char* const* fields = record.fields;
    std::string name;
    for (int f : {first_name, last_name}) {
        if (!fields[f][0])
            continue;
        if (!name.empty())
            name += ' ';
        name += fields[f];
    }
    return name;
}

// Special callsigns, which the licence lists do not hold: the United
// States' one-by-one calls of special events (K2A, N4T, W6E), and Canada's
// special prefixes (VC, VG, VX, XJ to XO, CF to CK, CY, CZ) and suffixes of
// more than three letters (VE3FIRE, VE2PEACE).
bool is_special_call(const std::string& call, int country)
{
    std::size_t letters = 0;
    while (letters < call.size() && is_letter(call[letters]))
        ++letters;
    std::size_t digits = letters;
    while (digits < call.size() && is_digit(call[digits]))
        ++digits;
    std::size_t suffix = call.size() - digits;
    if (letters == 0 || digits == letters || suffix == 0)
        return false;
    for (std::size_t i = digits; i < call.size(); ++i)
        if (!is_letter(call[i]))
            return false;
    if (country == 291)
        return letters == 1 && digits == 2 && suffix == 1;
    if (country != 1)
        return false;
    if (suffix > 3)
        return true;
    char first = call[0];
    char second = letters > 1 ? call[1] : 0;
    bool regular = first == 'V' && (second == 'A' || second == 'E' || second == 'O' || second == 'Y');
    return !regular;
}

}  // namespace

long record_date(const char* field, int current_year)
{
    int month = 0;
    int day = 0;
    int two_digit_year = 0;
    if (!date_parts(field, &month, &day, &two_digit_year))
        return 0;
    int year = licence_year(current_year, two_digit_year);
    return static_cast<long>(year) * 10000 + month * 100 + day;
}

std::string band_of(std::string_view frequency)
{
    std::string text(frequency);
    if (text.empty() || text.size() > 20)
        return "";
    char* end = nullptr;
    double mhz = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return "";
    for (const band_range& range : bands)
        if (mhz >= range.lowest && mhz <= range.highest)
            return range.band;
    return "";
}

std::string csv_field(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

int check_contact(const adif_piece& contact, const check_settings& settings, callbook& book,
                  std::vector<check_finding>& findings)
{
    findings.clear();
    std::string logged = value_of(contact, "CALL");
    if (is_blank(logged)) {
        findings.push_back({"no-call", "the contact has no CALL"});
        return 0;
    }
    long date = contact_date(value_of(contact, "QSO_DATE"));
    if (date == 0)
        findings.push_back({"no-date", "QSO_DATE is missing or not a date (YYYYMMDD)"});

    logged_call call = read_logged_call(logged);
    std::string home = call.home;
    if (home.empty()) {
        // No piece has a callsign's form; it is still a miss where the
        // callbook's countries would have issued it.
        home = trimmed_call(logged);
    }
    int country = country_block(home);
    // A logged DXCC, COUNTRY or CQZ against the entity kavlog gives the
    // contact; none at sea or in the air.
    auto check_entity = [&](const record_home* record) {
        if (call.place == away_no_entity)
            return;
        contact_entity entity = entity_of_contact(call, record, false, settings.countries);
        std::string disagreement = entity_disagreement(contact, entity, logged, settings.countries);
        if (!disagreement.empty())
            findings.push_back({"entity-mismatch", disagreement});
    };
    callbook_entry entry;
    if (!call.home.empty() && book.look_up(book, call.home, entry) == lookup_result::failed)
        return -1;
    if (!entry.found) {
        if (country != 0 && !is_special_call(home, country)) {
            lookup_result holds = book.holds_country(book, country);
            if (holds == lookup_result::failed)
                return -1;
            if (holds == lookup_result::found)
                findings.push_back({"no-record", "no record for " + home});
        }
        check_entity(nullptr);
        return 0;
    }
    split_record record;
    split_record_line(entry.line.c_str(), record);
    char* const* fields = record.fields;
    long granted = record_date(fields[licence_date], settings.current_year);
    if (!entry.replaced_by.empty()) {
        // Before the new callsign was granted, the old one was the station's.
        if (date == 0 || granted == 0 || date >= granted) {
            std::string holder = entry.replaced_by;
            std::string name = name_of_record(entry.line);
            if (!name.empty())
                holder += " (" + name + ")";
            findings.push_back({"replaced", home + " has been replaced by " + holder});
        }
        // The record is the new callsign's: the old one's entity is its own.
        check_entity(nullptr);
        return 0;
    }
    if (date != 0) {
        long expires = record_date(fields[unnamed_field], settings.current_year);
        if (expires != 0 && expires < date)
            findings.push_back({"expired", "the licence expired on " + iso_date(expires)});
        if (granted != 0 && granted > date)
            findings.push_back({"not-yet-licensed", "the licence was granted on " + iso_date(granted)});
    }
    record_home place;
    if (home_of_record(fields, book, place) != 0)
        return -1;
    // A station worked at home whose contact logged another place: that
    // names what was logged, and its entity is not also set against it.
    std::string elsewhere = call.place == at_home ? logged_elsewhere(contact, place, settings.countries) : std::string();
    if (!elsewhere.empty())
        findings.push_back({"place-mismatch", elsewhere});
    else
        check_entity(&place);
    return 0;
}

std::string finding_line(const adif_piece& contact, const std::vector<check_finding>& findings)
{
    std::string problems;
    std::string details;
    for (const check_finding& finding : findings) {
        if (!problems.empty()) {
            problems += "; ";
            details += "; ";
        }
        problems += finding.problem;
        details += finding.detail;
    }
    std::string band = value_of(contact, "BAND");
    if (is_blank(band))
        band = band_of(value_of(contact, "FREQ"));
    std::string line = csv_field(value_of(contact, "QSO_DATE"));
    for (const std::string& column : {value_of(contact, "TIME_ON"), value_of(contact, "CALL"), band,
                                      problems, details}) {
        line += ',';
        line += csv_field(column);
    }
    line += '\n';
    return line;
}
