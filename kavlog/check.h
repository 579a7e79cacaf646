// Checking a contact: what makes it count for nothing or worth a second
// look, from the callbook (a callsign in no record, a licence expired
// before the contact or granted after it, a callsign replaced since), as a
// line of CSV: date, time, callsign, band, problem, detail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "adif.h"
#include "callbook.h"

struct country_table;

struct check_finding {
    std::string problem;   // no-call, no-date, no-record, expired, not-yet-licensed, replaced,
                           // place-mismatch, entity-mismatch
    std::string detail;
};

struct check_settings {
    // The year the two-digit years of the licence dates are read against:
    // the hundred years that end ten years after it (a licence runs ten).
    int current_year = 2000;
    // The country file, for the entity of every contact; null when none
    // is read.
    const country_table* countries = nullptr;
};

// What the contact's check found (nothing: empty). 0; -1 on a fault of the
// callbook (told in book.fault).
int check_contact(const adif_piece& contact, const check_settings& settings, callbook& book,
                  std::vector<check_finding>& findings);

// The CSV's first line: the names of its columns.
constexpr char check_columns[] = "date,time,call,band,problem,detail\n";

// The contact's CSV line for its findings, line feed included.
std::string finding_line(const adif_piece& contact, const std::vector<check_finding>& findings);

// A date field of a record (two digits of year, the day of the year) as
// YYYYMMDD; 0 when it holds none.
long record_date(const char* field, int current_year);

// ADIF's band of a frequency in MHz (14.074 is 20m); empty when it lies
// in none.
std::string band_of(std::string_view frequency);

// A field of CSV: quoted, its quotes doubled, when it holds a comma, a
// quote or a line end.
std::string csv_field(std::string_view text);
