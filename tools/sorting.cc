// The order of each data file: the callsign in index order as one number,
// or the ranks of the fields a file sorts by, found through a table of the
// distinct texts; one sort of the records by those numbers.
#include "sorting.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr char blank_state[] = "  ";

// The parts a record sorts by: a, then b. For the state file a is always
// two characters, so the order is that of the two texts joined.
struct sort_parts {
    std::string_view a;
    std::string_view b;
};

sort_parts parts_of(const record_set& set, const built_record& record, int type)
{
    switch (type) {
    case name_type:
        return {record_field_text(set, record, last_name), record_field_text(set, record, first_name)};
    case state_type: {
        std::string_view st = record_field_text(set, record, state);
        return {st.empty() ? std::string_view(blank_state, 2) : st,
                record_field_text(set, record, city)};
    }
    case zip_type:
        return {record_field_text(set, record, zip), {}};
    default:
        return {};
    }
}

// The stored callsign in index order as a number, its first byte the most
// significant: numbers compare as the callsigns do.
std::uint64_t callsign_number(const record_set& set, const built_record& record)
{
    char ordered[stored_size];
    index_order(set.text.data() + record.offset, ordered);
    std::uint64_t number = 0;
    for (char c : ordered)
        number = (number << 8) | static_cast<unsigned char>(c);
    return number;
}

// The first eight bytes of a text as a number, its first byte the most
// significant, zero bytes after a shorter text. Fields hold no NUL byte, so
// texts compare as these numbers do wherever the numbers differ.
std::uint64_t first_eight(std::string_view text)
{
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i)
        number = (number << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return number;
}

// FNV-1a over a text's bytes.
std::uint32_t text_hash(std::string_view text)
{
    std::uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// The distinct texts of a field, found through a table of open addressing:
// a slot holds 1 + the number of a distinct text, 0 when it is free.
struct text_table {
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(1024, 0);
    std::vector<std::uint32_t> hashes;     // of each distinct text
    std::vector<std::string_view> distinct;
    // Copies of the distinct texts side by side, for the comparisons of
    // the lookups: where the texts first occur lies all over the records.
    std::vector<std::uint32_t> starts{0};
    std::string copies;
};

bool same_text(const text_table& table, std::uint32_t id, std::string_view text)
{
    std::size_t begin = table.starts[id];
    std::size_t length = table.starts[id + 1] - begin;
    if (length != text.size())
        return false;
    const char* copy = table.copies.data() + begin;
    for (std::size_t i = 0; i < length; ++i)
        if (copy[i] != text[i])
            return false;
    return true;
}

void place_text(text_table& table, std::uint32_t id)
{
    std::size_t mask = table.slots.size() - 1;
    std::size_t at = table.hashes[id] & mask;
    while (table.slots[at] != 0)
        at = (at + 1) & mask;
    table.slots[at] = id + 1;
}

std::uint32_t text_number(text_table& table, std::string_view text)
{
    std::uint32_t h = text_hash(text);
    std::size_t mask = table.slots.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
        std::uint32_t slot = table.slots[at];
        if (slot == 0)
            break;
        if (table.hashes[slot - 1] == h && same_text(table, slot - 1, text))
            return slot - 1;
    }
    std::uint32_t id = static_cast<std::uint32_t>(table.distinct.size());
    table.distinct.push_back(text);
    table.hashes.push_back(h);
    table.copies.append(text);
    table.starts.push_back(static_cast<std::uint32_t>(table.copies.size()));
    if (table.distinct.size() * 2 > table.slots.size()) {
        table.slots.assign(table.slots.size() * 2, 0);
        for (std::uint32_t k = 0; k <= id; ++k)
            place_text(table, k);
    } else {
        place_text(table, id);
    }
    return id;
}

// Ranks of texts: equal texts share one number, and the numbers follow the
// texts' byte order, so that records compare by a field as its ranks do.
// Fields repeat a lot (names, cities, zip codes), so only the distinct
// texts are sorted as texts.
std::vector<std::uint32_t> text_ranks(const std::vector<std::string_view>& texts)
{
    text_table table;
    std::vector<std::uint32_t> ranks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        ranks[i] = text_number(table, texts[i]);
    // Distinct texts can be many, so they are sorted by their first eight
    // bytes as a number first.
    const std::vector<std::string_view>& distinct = table.distinct;
    std::vector<std::uint64_t> prefixes(distinct.size());
    for (std::size_t k = 0; k < distinct.size(); ++k)
        prefixes[k] = first_eight(distinct[k]);
    std::vector<std::uint32_t> by_text(distinct.size());
    for (std::size_t k = 0; k < by_text.size(); ++k)
        by_text[k] = static_cast<std::uint32_t>(k);
    std::sort(by_text.begin(), by_text.end(), [&](std::uint32_t x, std::uint32_t y) {
        if (prefixes[x] != prefixes[y])
            return prefixes[x] < prefixes[y];
        return distinct[x] < distinct[y];
    });
    std::vector<std::uint32_t> rank_of(distinct.size());
    for (std::size_t p = 0; p < by_text.size(); ++p)
        rank_of[by_text[p]] = static_cast<std::uint32_t>(p);
    for (std::uint32_t& r : ranks)
        r = rank_of[r];
    return ranks;
}

// The byte of an entry's whole key (rest, then key) at a place, place 0
// the least significant byte of rest.
inline unsigned key_byte(const sort_entry& e, int place)
{
    std::uint64_t number = place < 8 ? e.rest : e.key;
    return static_cast<unsigned>(number >> ((place & 7) * 8)) & 0xffu;
}

// Sorts entries by key, then rest, ties kept in the order given: a radix
// sort from the least significant byte up, one stable pass by each byte
// that is not the same in every entry. All counts come from one pass over
// the entries first. Keys of few distinct values (ranks of names or
// places) need only a pass or two; a callsign needs one a byte.
void radix_sort(std::vector<sort_entry>& entries)
{
    constexpr int places = 16;
    const std::size_t n = entries.size();
    if (n < 2)
        return;
    std::vector<std::array<std::uint32_t, 256>> counts(places);
    for (auto& c : counts)
        c.fill(0);
    for (const sort_entry& e : entries)
        for (int place = 0; place < places; ++place)
            ++counts[place][key_byte(e, place)];
    std::vector<sort_entry> other;
    for (int place = 0; place < places; ++place) {
        std::array<std::uint32_t, 256>& c = counts[place];
        if (c[key_byte(entries[0], place)] == n)
            continue;
        std::uint32_t at = 0;
        for (std::uint32_t& count : c) {
            std::uint32_t here = count;
            count = at;
            at += here;
        }
        if (other.empty())
            other.resize(n);
        for (const sort_entry& e : entries)
            other[c[key_byte(e, place)]++] = e;
        entries.swap(other);
    }
}

}  // namespace

// The records of a type's data file in their order (ties in input order).
std::vector<sort_entry> sorted_entries(const record_set& set, int type)
{
    std::vector<sort_entry> entries;
    entries.reserve(set.records.size());
    for (std::size_t i = 0; i < set.records.size(); ++i) {
        const built_record& record = set.records[i];
        if (record.redirect && type != callsign_type)
            continue;
        entries.push_back({0, 0, static_cast<std::uint32_t>(i), record.offset, record.length});
    }
    if (type == callsign_type) {
        for (sort_entry& e : entries)
            e.key = callsign_number(set, set.records[e.record]);
    } else if (type == zip_type) {
        // Zip codes are nearly all different where they have nine digits:
        // their first eight bytes go into the key as they stand, and only
        // what follows them is ranked.
        std::vector<std::string_view> tails(entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            std::string_view code = record_field_text(set, set.records[entries[k].record], zip);
            entries[k].key = first_eight(code);
            tails[k] = code.size() > 8 ? code.substr(8) : std::string_view();
        }
        std::vector<std::uint32_t> rank = text_ranks(tails);
        for (std::size_t k = 0; k < entries.size(); ++k)
            entries[k].rest = rank[k];
    } else {
        // The order is that of part a, then part b: the ranks of a in the
        // high half of the key and those of b in the low half.
        std::vector<std::string_view> a(entries.size());
        std::vector<std::string_view> b(entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            sort_parts parts = parts_of(set, set.records[entries[k].record], type);
            a[k] = parts.a;
            b[k] = parts.b;
        }
        std::vector<std::uint32_t> rank_a = text_ranks(a);
        std::vector<std::uint32_t> rank_b = text_ranks(b);
        for (std::size_t k = 0; k < entries.size(); ++k)
            entries[k].key = (static_cast<std::uint64_t>(rank_a[k]) << 32) | rank_b[k];
    }
    // The entries are in record order, and the sort keeps ties in the
    // order it is given: equal keys stay in input order.
    radix_sort(entries);
    return entries;
}

std::string sort_key(const record_set& set, const built_record& record, int type)
{
    if (type == callsign_type) {
        char ordered[stored_size];
        index_order(set.text.data() + record.offset, ordered);
        return std::string(ordered, stored_size);
    }
    sort_parts parts = parts_of(set, record, type);
    std::string key(parts.a);
    if (type == name_type)
        key += '\0';
    key += parts.b;
    return key;
}

std::string index_key(const record_set& set, const built_record& record, int type)
{
    std::string key;
    switch (type) {
    case callsign_type:
        key.assign(set.text.data() + record.offset, stored_size);
        break;
    case name_type:
        key = record_field_text(set, record, last_name).substr(0, 16);
        break;
    case state_type: {
        sort_parts parts = parts_of(set, record, type);
        key = parts.a;
        key += parts.b.substr(0, 6);
        break;
    }
    case zip_type:
        key = record_field_text(set, record, zip).substr(0, 5);
        break;
    default:
        break;
    }
    key.resize(static_cast<std::size_t>(index_key_lengths[type]), '\0');
    return key;
}

std::vector<std::uint32_t> sorted_records(const record_set& set, int type)
{
    std::vector<std::uint32_t> order;
    for (const sort_entry& e : sorted_entries(set, type))
        order.push_back(e.record);
    return order;
}
