// Fuzz target: date and age fields on any field text. A date text, when
// there is one, is month/day/two-digit year with the month and day inside
// the month tables and the year the field's own two digits, and it reads
// back as the field's day of the year; its age is 4 to 103. Any text handed
// to format_age gives an empty text or at most three digits. Nothing is
// written past the 16 and 4 bytes of room.
//
// Data: four bytes of clock (seconds), then the field text (at most 127
// characters, as a field holds).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "output/date_fields.h"
#include "platform/platform.h"

namespace {

std::time_t fuzz_clock_value = 0;
std::time_t fuzz_clock() { return fuzz_clock_value; }

constexpr int common_year[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::size_t bounded_length(const char* text, std::size_t room)
{
    std::size_t n = 0;
    while (n < room && text[n])
        ++n;
    return n;
}

bool all_digits(const char* text)
{
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

void check_age(const char* out, bool from_date)
{
    std::size_t n = bounded_length(out, age_text_size);
    if (n >= static_cast<std::size_t>(age_text_size) || !all_digits(out))
        __builtin_trap();
    if (from_date) {
        int age = 0;
        if (n == 0 || std::sscanf(out, "%d", &age) != 1 || age < 4 || age > 103)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t seconds = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    std::string field(reinterpret_cast<const char*>(data + 4), size - 4);
    field = field.substr(0, field.find('\0'));
    if (field.size() > 127)
        field.resize(127);

    use_fuzz_platform();
    fuzz_clock_value = static_cast<std::time_t>(seconds);
    platform.read_clock = fuzz_clock;
    dates = {};

    // Room with a guard behind it: a write past the room shows.
    char date[date_text_size + 8];
    std::memset(date, '#', sizeof date);
    format_date(field.c_str(), date);
    for (std::size_t i = date_text_size; i < sizeof date; ++i)
        if (date[i] != '#')
            __builtin_trap();
    if (bounded_length(date, date_text_size) >= static_cast<std::size_t>(date_text_size))
        __builtin_trap();

    if (date[0]) {
        int month = 0, day = 0, year = 0;
        char tail = 0;
        if (std::sscanf(date, "%d/%d/%d%c", &month, &day, &year, &tail) != 3)
            __builtin_trap();
        int field_year = (field[0] - '0') * 10 + (field[1] - '0');
        bool leap = field_year % 4 == 0;
        if (year != field_year || month < 1 || month > 12 || day < 1)
            __builtin_trap();
        int length = common_year[month - 1] + (month == 2 && leap ? 1 : 0);
        if (day > length)
            __builtin_trap();
        long day_of_year = day;
        for (int m = 0; m < month - 1; ++m)
            day_of_year += common_year[m] + (m == 1 && leap ? 1 : 0);
        if (std::strtol(field.c_str() + 2, nullptr, 10) != day_of_year)
            __builtin_trap();

        char age[age_text_size + 8];
        std::memset(age, '#', sizeof age);
        format_age(date, age);
        for (std::size_t i = age_text_size; i < sizeof age; ++i)
            if (age[i] != '#')
                __builtin_trap();
        check_age(age, true);
    }

    char age[age_text_size + 8];
    std::memset(age, '#', sizeof age);
    format_age(field.c_str(), age);
    for (std::size_t i = age_text_size; i < sizeof age; ++i)
        if (age[i] != '#')
            __builtin_trap();
    check_age(age, false);
    return 0;
}
