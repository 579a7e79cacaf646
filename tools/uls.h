// The import of the public US amateur licence files (HD.dat, EN.dat and
// AM.dat of the weekly dump, fields separated by |), read from a folder or
// straight from the zip archive as published, with the daily update
// archives applied after it: every active licence, joined with its licensee
// and amateur lines by the unique system identifier, becomes one callbook
// record, and every previous callsign that no active licence holds now
// becomes a redirect to its newest holder.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "builder.h"

// Room given to each field of a record made from the licence files. Names
// are cut to the 31 characters a name search can take, the previous
// callsign to the six the record holds, the class to its one letter; street
// and city share what is left of the 254-character line.
constexpr std::size_t uls_name_room = 31;
constexpr std::size_t uls_name_suffix_room = 3;
constexpr std::size_t uls_initial_room = 1;
constexpr std::size_t uls_street_room = 60;
constexpr std::size_t uls_city_room = 60;
constexpr std::size_t uls_zip_room = 10;
constexpr std::size_t uls_class_room = 1;
constexpr std::size_t uls_previous_room = 6;

// The longest line, or record joined from lines, that a licence file may
// hold: far beyond any real record (under 2 KB), and the bound of the
// memory a member of any content takes.
constexpr std::size_t uls_longest_record = std::size_t{1} << 20;

// How many lines with shifted fields, repaired or skipped, the summary
// names; every line written without fields in doubt is named.
constexpr std::size_t uls_shifted_named = 10;

// What one daily update did to the licences written.
struct uls_update_counts {
    std::string source;
    long added = 0, changed = 0, removed = 0;
};

// A line whose fields were shifted by a stray separator.
struct uls_shifted_line {
    std::string callsign;
    std::string file;         // the member as shown in messages
    long line = 0;            // its first line in that file
    bool repaired = false;    // every field read was placed
    std::string left_empty;   // the fields read that were not, when written without them
};

// What the import read, took and passed over, for the summary. Lines are
// counted over the full source and every update together.
struct uls_counts {
    long hd_lines = 0, hd_short = 0, hd_other_type = 0, hd_no_identifier = 0, hd_not_amateur = 0,
         hd_not_active = 0, hd_bad_callsign = 0, hd_repeated = 0, hd_older_callsign = 0;
    long en_lines = 0, en_short = 0, en_other_type = 0, en_no_identifier = 0, en_no_licence = 0,
         en_not_licensee = 0, en_repeated = 0;
    long am_lines = 0, am_short = 0, am_other_type = 0, am_no_identifier = 0, am_no_licence = 0,
         am_repeated = 0;
    long hd_joined = 0, en_joined = 0, am_joined = 0;   // lines that continued the record before
    long shifted_repaired = 0, shifted_in_doubt = 0, shifted_skipped = 0;
    // The first uls_shifted_named repaired or skipped, and every one
    // written without fields in doubt, in the order read.
    std::vector<uls_shifted_line> shifted;
    long shifted_named = 0;                             // of them repaired or skipped
    std::map<std::string, long> left_empty;             // lines by field left empty
    std::vector<uls_update_counts> updates;             // in the order applied
    std::vector<std::string> warnings;                  // about the sources given
    long without_entity = 0;      // active licences without a licensee line: skipped
    long without_amateur = 0;     // written without class and previous callsign
    long records = 0;             // normal records made
    long redirects = 0;
    long previous_held = 0;       // previous callsigns that an active licence holds
    long previous_bad = 0;        // that do not fit the stored form
    long previous_older = 0;      // named again by a newer licence
};

// A date mm/dd/yyyy in the record's form: two digits of year and the day of
// the year (03/15/2021 is 21074). Empty when the text is not such a date.
std::string uls_date(std::string_view text);

// One field cleaned for the record: written in plain ASCII capitals (UTF-8
// where it is valid UTF-8, else Latin-1), blanks trimmed at both ends,
// commas written as semicolons, control characters as blanks, cut to room
// characters.
std::string uls_text(std::string_view text, std::size_t room);

// A zip code cleaned as uls_text does, nine digits written 12345-6789.
std::string uls_zip(std::string_view text);

// Reads the three files of source (a folder or a zip archive), then applies
// each update (the same) in order, into set. 0, or -1 with the reason.
int read_uls(const std::string& source, const std::vector<std::string>& updates, record_set& set,
             uls_counts& counts, progress_line* progress, std::string& reason);
int read_uls(const std::string& source, record_set& set, uls_counts& counts,
             progress_line* progress, std::string& reason);

// The summary written to standard error after the files are written.
std::string uls_summary(const uls_counts& counts, const std::string& package);
