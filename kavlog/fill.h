// Filling a contact: the fields of the contacted station that a log left
// empty or out, taken from its callbook record and its zip code's point.
// Every byte of the contact that is not filled stays as it was.
#pragma once

#include <string>
#include <string_view>

#include "adif.h"
#include "callbook.h"

enum fill_field {
    fill_name, fill_qth, fill_address, fill_state, fill_country, fill_dxcc, fill_cqz,
    fill_ituz, fill_cont, fill_gridsquare, fill_lat, fill_lon, fill_field_count
};
constexpr const char* fill_field_names[fill_field_count] = {
    "NAME", "QTH", "ADDRESS", "STATE", "COUNTRY", "DXCC", "CQZ", "ITUZ", "CONT", "GRIDSQUARE", "LAT", "LON",
};

struct country_table;

struct fill_settings {
    bool overwrite[fill_field_count] = {};   // replace a logged value too
    // The country file, for the entity of every contact; null when none
    // is read (only the entities of the callbook's countries are known).
    const country_table* countries = nullptr;
};

// Reads the list of --overwrite (NAME,QTH in any case). 0, or -1 with the
// reason: an unknown name, or GRIDSQUARE, which a log has from the air.
int read_overwrite_list(std::string_view list, fill_settings& settings, std::string& reason);

struct fill_tally {
    long contacts = 0;
    long filled = 0;        // contacts that had a field filled
    long not_found = 0;     // contacts whose callsign of the United States or Canada has no record
    long dx = 0;            // contacts whose callsign is of neither, without a record
};

// The values a record gives each field, empty where it gives none; the
// place the logged callsign says the station worked from decides which.
struct record_values {
    std::string value[fill_field_count];
    bool has_point = false;
    zip_point point;
};

// The contact with its fields filled, in out. 0; -1 on a fault of the
// callbook (told in book.fault).
int fill_contact(const adif_piece& contact, const fill_settings& settings, callbook& book,
                 std::string& out, fill_tally& tally);

// A record's values for a logged callsign, read by read_logged_call, that
// do not contradict what the contact logged (the pieces fill_contact
// uses). 0; -1 on a fault.
struct logged_call;
int values_of_record(const std::string& line, const logged_call& call, const adif_piece& contact,
                     const fill_settings& settings, callbook& book, record_values& values);

// Degrees in millionths as ADIF's location: N041 42.886, W072 43.632.
std::string adif_location(std::int32_t millionths, bool latitude);
