// ADIF's DXCC entities, found by number in the table that is kept in order.
#include "adif_entities.h"

#include <algorithm>
#include <iterator>

#include "adif_entity_table.h"
#include "text.h"

const char* adif_entity_name(int number)
{
    if (number <= 0)
        return nullptr;
    const adif_entity_row* end = std::end(adif_entity_rows);
    const adif_entity_row* row = std::lower_bound(
        std::begin(adif_entity_rows), end, number,
        [](const adif_entity_row& r, int wanted) { return r.number < wanted; });
    return row != end && row->number == number ? row->name : nullptr;
}

int adif_entity_number(std::string_view name)
{
    for (const adif_entity_row& row : adif_entity_rows)
        if (row.number > 0 && same_any_case(name, row.name))
            return row.number;
    return -1;
}
