// Fuzz target: the country file reader on any cty.dat and cty.csv, the
// input's two parts split at its first NUL byte (without one, all of it is
// the cty.dat and the csv is empty). A file refused says why and leaves the
// table as it was; a table read holds aliases sorted by their text, each
// naming an entity of the table, WAE parents that are entities, and its
// longest prefix; every exact callsign resolves to its own entity, every
// prefix to an entity, and any callsign, the input's pieces among them,
// resolves to nothing or to an entity of the table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "country_file.h"

namespace {

bool of_table(const country_table& table, const country_entity* entity)
{
    return !entity || (entity >= table.entities.data() &&
                       entity < table.entities.data() + table.entities.size());
}

void check_match(const country_table& table, const entity_match& match)
{
    if (!of_table(table, match.entity) || !of_table(table, match.dxcc) ||
        (match.entity && !match.dxcc))
        __builtin_trap();
}

void check_aliases(const country_table& table, const std::vector<country_alias>& aliases)
{
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        const country_alias& alias = aliases[i];
        if (alias.text.empty() || alias.entity < 0 ||
            static_cast<std::size_t>(alias.entity) >= table.entities.size())
            __builtin_trap();
        if (i > 0 && aliases[i - 1].text > alias.text)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    std::string_view dat = input.substr(0, split);
    std::string_view csv = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    country_table table;
    table.version = "kept";
    std::string error;
    country_file_result result = parse_country_file(dat, "fuzz.dat", csv, "fuzz.csv", table, error);
    if (result != country_file_result::read) {
        if (error.empty() || table.version != "kept" || !table.entities.empty())
            __builtin_trap();
        return 0;
    }
    check_aliases(table, table.exact);
    check_aliases(table, table.prefixes);
    for (const country_entity& entity : table.entities)
        if (entity.parent < -1 || entity.parent >= static_cast<int>(table.entities.size()))
            __builtin_trap();
    for (const country_alias& prefix : table.prefixes)
        if (prefix.text.size() > table.longest_prefix)
            __builtin_trap();
    for (const country_alias& exact : table.exact) {
        entity_match match = resolve_call(table, exact.text);
        check_match(table, match);
        if (!match.exact || match.entity != &table.entities[static_cast<std::size_t>(exact.entity)])
            __builtin_trap();
    }
    for (const country_alias& prefix : table.prefixes)
        check_match(table, resolve_call(table, prefix.text));

    // The input's own words as callsigns.
    std::string_view rest = input;
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of(" ,;:\n\r\t");
        std::string_view word = rest.substr(0, end);
        if (!word.empty() && word.size() <= 32)
            check_match(table, resolve_call(table, word));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    for (int adif = -1; adif <= 3; ++adif)
        check_match(table, entity_by_number(table, adif));
    country_table_bytes(table);
    return 0;
}
