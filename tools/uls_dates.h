// Licence file dates: mm/dd/yyyy read once into the record's form, two
// digits of year and the day of the year (YYDDD), and its yyyymmdd order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// mm/dd/yyyy as YYDDD (the year's last two digits and the day of the year)
// and yyyymmdd: 0, or -1 when it is not a date.
int short_date(std::string_view text, char form[8], std::uint32_t& sortable);

// A date field read once into the row's YYDDD form and, when asked, its
// yyyymmdd; both empty (0) when it is not a date.
void put_date(std::string_view text, char date[5], std::uint32_t* sortable);

// A row's date as the record writes it: its five characters, or empty.
std::string date_text(const char date[5]);
