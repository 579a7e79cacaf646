// Daily updates: an update's rows take the place of the rows of their
// identifiers, and the licences it adds, changes and removes are counted by
// whether each identifier it touches is written before and after.
#include "uls_tables.h"

#include <algorithm>
#include <cstddef>

namespace {

// The rows of an update take the place of the rows of their identifiers;
// rows of new identifiers are added. Both tables are sorted.
template <typename Row>
void replace_rows(std::vector<Row>& rows, const std::vector<Row>& update)
{
    std::size_t old_size = rows.size();
    for (const Row& row : update) {
        auto end = rows.begin() + static_cast<std::ptrdiff_t>(old_size);
        auto it = std::lower_bound(rows.begin(), end, row.identifier,
                                   [](const Row& r, std::uint64_t id) { return r.identifier < id; });
        if (it != end && it->identifier == row.identifier)
            *it = row;
        else
            rows.push_back(row);
    }
    if (rows.size() > old_size)
        std::inplace_merge(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(old_size),
                           rows.end(),
                           [](const Row& a, const Row& b) { return a.identifier < b.identifier; });
}

// Whether a licence is written: an active amateur licence whose callsign
// fits, with a licensee.
bool written(const uls_tables& tables, std::uint64_t identifier)
{
    const hd_row* hd = find_row(tables.hd, identifier);
    const en_row* en = find_row(tables.en, identifier);
    return hd && hd->status == 'A' && hd->amateur && hd->fits && en && en->licensee;
}

}  // namespace

void apply_update(uls_tables& tables, uls_tables& update, uls_update_counts& counts)
{
    std::vector<std::uint64_t> touched;
    for (const hd_row& r : update.hd)
        touched.push_back(r.identifier);
    for (const en_row& r : update.en)
        touched.push_back(r.identifier);
    for (const am_row& r : update.am)
        touched.push_back(r.identifier);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::vector<char> before(touched.size());
    for (std::size_t i = 0; i < touched.size(); ++i)
        before[i] = written(tables, touched[i]);

    // The licensee texts move into the text of all sources.
    for (en_row& row : update.en) {
        if (!row.licensee)
            continue;
        std::uint32_t offset = static_cast<std::uint32_t>(tables.en_text.size());
        tables.en_text.append(update.en_text, row.offset, row.length);
        row.offset = offset;
    }
    replace_rows(tables.hd, update.hd);
    replace_rows(tables.en, update.en);
    replace_rows(tables.am, update.am);

    for (std::size_t i = 0; i < touched.size(); ++i) {
        bool after = written(tables, touched[i]);
        if (before[i] && after)
            ++counts.changed;
        else if (after)
            ++counts.added;
        else if (before[i])
            ++counts.removed;
    }
}
