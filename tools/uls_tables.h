// The licence files' tables: the rows kept of each HD, EN and AM line by
// its identifier, each table sorted by identifier with one row an
// identifier; and a daily update's tables merged into them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "database/format.h"
#include "uls.h"

// One HD line: the licence's callsign, status, service and dates.
struct hd_row {
    std::uint64_t identifier = 0;
    std::uint32_t granted = 0;            // yyyymmdd, 0 when unknown: the newest wins
    char stored[stored_size] = {};
    bool fits = false;                    // the callsign fits the stored form
    char status = 0;
    bool amateur = false;                 // service HA or HV
    char grant_date[5] = {};              // YYDDD or empty (NUL first)
    char expiry_date[5] = {};
};

// The licensee of one EN identifier, or none when its lines name only
// others (contacts).
struct en_row {
    std::uint64_t identifier = 0;
    bool licensee = false;
    std::uint32_t offset = 0;             // of the licensee's fields in the text
    std::uint16_t length = 0;
};

struct am_row {
    std::uint64_t identifier = 0;
    char operator_class = 0;
    char previous_class = 0;
    char previous[uls_previous_room] = {};
};

// The lines of one source (or, once merged, of all of them so far), each
// table sorted by identifier with one row an identifier.
struct uls_tables {
    std::vector<hd_row> hd;
    std::vector<en_row> en;
    std::string en_text;                  // licensee fields 1 to 4 and 8 to 11, comma-joined
    std::vector<am_row> am;
};

// The row of an identifier in a sorted table; null when it has none.
template <typename Row>
const Row* find_row(const std::vector<Row>& rows, std::uint64_t identifier)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), identifier,
                               [](const Row& r, std::uint64_t id) { return r.identifier < id; });
    return it != rows.end() && it->identifier == identifier ? &*it : nullptr;
}

// An update's rows in place of the rows of their identifiers, new ones
// added, and the licences it added, changed and removed counted. The
// update's licensee texts move into the tables' text.
void apply_update(uls_tables& tables, uls_tables& update, uls_update_counts& counts);
