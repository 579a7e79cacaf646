// The order of each data file: one sort of the records by a key made of
// numbers, the stored callsign or the ranks of the fields the file sorts by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records.h"

// A record's place in the sort: its whole key as one number (the callsign,
// or the ranks of the two parts), then its record number.
struct sort_entry {
    std::uint64_t key;
    std::uint64_t rest;     // the zip file: the rank of the zip code past its first eight bytes
    std::uint32_t record;
    std::uint32_t offset;   // of the record's text, and its length: what the
    std::uint32_t length;   // writing needs, without looking up the record
};

// The records of a type's data file with their sort keys, in their order
// (ties in input order).
std::vector<sort_entry> sorted_entries(const record_set& set, int type);

// The key by which a record is sorted in the file of a type: the stored
// callsign in the order 3, 4, 5, 2, 0, 1; last name, NUL, first name;
// state blank-padded to two, city; zip code.
std::string sort_key(const record_set& set, const built_record& record, int type);

// The record's key in the index of a type: index_key_lengths[type] bytes,
// cut from the record's fields and padded with NUL bytes.
std::string index_key(const record_set& set, const built_record& record, int type);

// The records of a type's data file in their order (ties in input order).
std::vector<std::uint32_t> sorted_records(const record_set& set, int type);

