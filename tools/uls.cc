// The licence-file import: each of HD.dat, EN.dat and AM.dat is read on a
// thread of its own (from a folder, or inflated straight out of the zip
// archive) into a table of its lines by identifier, the later line of an
// identifier replacing the earlier one. Each daily update's tables then
// replace the lines of the identifiers they hold, type by type, and the
// records are made from what is left: the active amateur licences with
// their licensee. The tables' rows and the merging of an update are in
// uls_tables.h and uls_updates.cc, the dates in uls_dates.cc.
#include "uls.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include "jobs.h"
#include "licence_input.h"
#include "plain_text.h"
#include "platform/platform.h"
#include "text.h"
#include "text_lines.h"
#include "uls_dates.h"
#include "uls_fields.h"
#include "uls_reading.h"
#include "uls_tables.h"

namespace {

constexpr std::size_t read_block = 4u << 20;
constexpr long progress_lines = 4096;     // lines between looks at the clock

bool all_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), is_digit);
}

int parse_identifier(std::string_view text, std::uint64_t& value)
{
    // Nineteen digits always fit; an unsigned number takes no sign.
    if (text.empty() || text.size() > 19)
        return -1;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end ? 0 : -1;
}

// What reading one member found.
struct member_result {
    int result = 0;
    std::string reason;
    uls_counts counts;
};

// Counts a line whose fields a stray separator had shifted, and names the
// first of them by their callsign.
void note_shifted(uls_counts& counts, const uls_placed& placed, const uls_layout& layout,
                  const member_input& member, long line, bool skipped)
{
    bool left_empty = !skipped && placed.in_doubt;
    ++(skipped ? counts.shifted_skipped : left_empty ? counts.shifted_in_doubt : counts.shifted_repaired);
    if (left_empty) {
        const char* const* name = layout.read_names;
        for (const int* p = layout.read_positions; *p; ++p, ++name)
            if (placed.doubt[*p - 1])
                ++counts.left_empty[*name];
    } else if (counts.shifted_named >= static_cast<long>(uls_shifted_named)) {
        return;
    } else {
        ++counts.shifted_named;
    }
    std::string call = uls_text(placed.fields[4], 16);
    counts.shifted.push_back({call, member.shown, line, !placed.in_doubt,
                              skipped ? std::string() : placed.doubtful});
}

// Sorts a table by identifier and keeps one row of each: the last, or the
// one that pick prefers. The number of rows dropped.
template <typename Row, typename Better>
long keep_one_row(std::vector<Row>& rows, Better better)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.identifier < b.identifier; });
    std::size_t kept = 0;
    long dropped = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (kept > 0 && rows[kept - 1].identifier == rows[i].identifier) {
            ++dropped;
            if (better(rows[i], rows[kept - 1]))
                rows[kept - 1] = rows[i];
            continue;
        }
        rows[kept++] = rows[i];
    }
    rows.resize(kept);
    return dropped;
}

using member_reader = void (*)(record_reader&, member_input&, uls_tables&, uls_counts&,
                               progress_line*);

void show_reading(progress_line* progress, const record_reader& reader, const member_input& member,
                  long lines)
{
    if (progress && lines % progress_lines == 0)
        show_progress(*progress, ("Reading " + member.name).c_str(), reader.lines.consumed,
                      member.size, lines, "lines");
}

// What a member's lines are read by: the layout of its fields, the type its
// lines must begin with, and the counts its lines and its lines passed over
// are kept in.
struct row_layout {
    const uls_layout& fields;
    std::string_view type;
    long uls_counts::*lines;
    long uls_counts::*short_lines;
    long uls_counts::*other_type;
    long uls_counts::*no_identifier;
};

const row_layout hd_rows = {hd_fields, "HD", &uls_counts::hd_lines, &uls_counts::hd_short,
                            &uls_counts::hd_other_type, &uls_counts::hd_no_identifier};
const row_layout en_rows = {en_fields, "EN", &uls_counts::en_lines, &uls_counts::en_short,
                            &uls_counts::en_other_type, &uls_counts::en_no_identifier};
const row_layout am_rows = {am_fields, "AM", &uls_counts::am_lines, &uls_counts::am_short,
                            &uls_counts::am_other_type, &uls_counts::am_no_identifier};

// Reads every record of a member by its layout: a record too short, of
// another type or without an identifier is counted and passed over, and
// each other one is handed to take with its placed fields, its identifier
// and its line. 0 at the end of the member, -1 on a read error (the reason
// in the reader).
template <typename Take>
int read_rows(record_reader& reader, member_input& member, const row_layout& layout,
              uls_counts& counts, progress_line* progress, Take take)
{
    std::string_view line;
    uls_placed placed;
    const std::string_view* fields = placed.fields;
    long number = 0;
    int r;
    while ((r = next_record(reader, line, number)) == 1) {
        show_reading(progress, reader, member, ++(counts.*layout.lines));
        int n = place_fields(layout.fields, line, placed);
        std::uint64_t identifier = 0;
        if (n < layout.fields.least)
            ++(counts.*layout.short_lines);
        else if (fields[0] != layout.type)
            ++(counts.*layout.other_type);
        else if (parse_identifier(fields[1], identifier) != 0)
            ++(counts.*layout.no_identifier);
        else
            take(placed, identifier, number);
    }
    return r < 0 ? -1 : 0;
}

void read_hd(record_reader& reader, member_input& member, uls_tables& tables, uls_counts& counts,
             progress_line* progress)
{
    auto take = [&](const uls_placed& placed, std::uint64_t identifier, long number) {
        const std::string_view* fields = placed.fields;
        // Without its callsign, status and service a licence cannot be
        // told apart or known to be active.
        bool unknown = placed.doubt[4] || placed.doubt[5] || placed.doubt[6];
        if (placed.strays > 0 || placed.in_doubt)
            note_shifted(counts, placed, hd_fields, member, number, unknown);
        if (unknown)
            return;
        hd_row row;
        row.identifier = identifier;
        std::string_view status = fields[5];
        row.status = status.size() == 1 ? status[0] : '?';
        row.amateur = fields[6] == "HA" || fields[6] == "HV";
        row.fits = stored_form(uls_text(fields[4], 16), row.stored) == 0;
        put_date(fields[7], row.grant_date, &row.granted);
        put_date(fields[8], row.expiry_date, nullptr);
        tables.hd.push_back(row);
    };
    if (read_rows(reader, member, hd_rows, counts, progress, take) != 0)
        return;
    counts.hd_repeated += keep_one_row(tables.hd, [](const hd_row&, const hd_row&) { return true; });
}

void read_en(record_reader& reader, member_input& member, uls_tables& tables, uls_counts& counts,
             progress_line* progress)
{
    auto take = [&](const uls_placed& placed, std::uint64_t identifier, long number) {
        const std::string_view* fields = placed.fields;
        en_row row;
        row.identifier = identifier;
        // A line in doubt is still the identifier's line: in a daily it
        // replaces the old one, with what is certain.
        if (placed.strays > 0 || placed.in_doubt)
            note_shifted(counts, placed, en_fields, member, number, false);
        if (fields[5] != "L") {
            // A contact: the identifier's lines are there, its licensee
            // is not (unless another line names it).
            ++counts.en_not_licensee;
            tables.en.push_back(row);
            return;
        }
        // Clubs and other entities have no last name: their name stands
        // there. A last name in doubt stays empty: the entity name of a
        // person holds all the names.
        std::string last = uls_text(fields[10], uls_name_room);
        if (last.empty() && !placed.doubt[10])
            last = uls_text(fields[7], uls_name_room);
        // A PO box stands for a street that the line has none of, never for
        // one in doubt.
        std::string street_text = uls_text(fields[15], uls_street_room);
        if (street_text.empty() && !placed.doubt[15]) {
            std::string box = uls_text(fields[19], uls_street_room);
            if (!box.empty())
                street_text = uls_text(box.rfind("PO BOX", 0) == 0 ? box : "PO BOX " + box,
                                       uls_street_room);
        }
        // A state is two letters; anything else (N., 12) is left out.
        std::string state_text = uls_text(fields[17], uls_name_room);
        if (state_text.size() != 2 || !is_letter(state_text[0]) || !is_letter(state_text[1]))
            state_text.clear();
        std::string joined = last + ',' + uls_text(fields[11], uls_name_suffix_room) + ',' +
                             uls_text(fields[8], uls_name_room) + ',' +
                             uls_text(fields[9], uls_initial_room) + ',' + street_text + ',' +
                             uls_text(fields[16], uls_city_room) + ',' + state_text + ',' +
                             uls_zip(fields[18]);
        row.licensee = true;
        row.offset = static_cast<std::uint32_t>(tables.en_text.size());
        row.length = static_cast<std::uint16_t>(joined.size());
        tables.en_text += joined;
        tables.en.push_back(row);
    };
    if (read_rows(reader, member, en_rows, counts, progress, take) != 0)
        return;
    // Of one identifier's lines the last licensee counts; contacts never
    // take its place.
    long licensees = 0;
    for (const en_row& row : tables.en)
        licensees += row.licensee;
    keep_one_row(tables.en, [](const en_row& later, const en_row& kept) {
        return later.licensee || !kept.licensee;
    });
    long kept_licensees = 0;
    for (const en_row& row : tables.en)
        kept_licensees += row.licensee;
    counts.en_repeated += licensees - kept_licensees;
}

void read_am(record_reader& reader, member_input& member, uls_tables& tables, uls_counts& counts,
             progress_line* progress)
{
    auto take = [&](const uls_placed& placed, std::uint64_t identifier, long number) {
        const std::string_view* fields = placed.fields;
        if (placed.strays > 0 || placed.in_doubt)
            note_shifted(counts, placed, am_fields, member, number, false);
        am_row row;
        row.identifier = identifier;
        std::string operator_class = uls_text(fields[5], uls_class_room);
        std::string previous_class = uls_text(fields[16], uls_class_room);
        row.operator_class = operator_class.empty() ? 0 : operator_class[0];
        row.previous_class = previous_class.empty() ? 0 : previous_class[0];
        // A previous callsign longer than the record's six characters
        // would be wrong when cut: it is left out.
        std::string previous = uls_text(fields[15], 16);
        if (previous.size() <= uls_previous_room)
            std::memcpy(row.previous, previous.data(), previous.size());
        tables.am.push_back(row);
    };
    if (read_rows(reader, member, am_rows, counts, progress, take) != 0)
        return;
    counts.am_repeated += keep_one_row(tables.am, [](const am_row&, const am_row&) { return true; });
}

// Reads the three members of a source, each on a thread of its own. The
// members are all opened before the long reads begin.
int read_source(const std::string& source, uls_tables& tables, uls_counts& counts,
                progress_line* progress, std::string& reason)
{
    struct job {
        const char* name;
        const char* kind;
        member_reader read;
        member_input member;
        member_result result;
        uls_tables tables;
    };
    job jobs[3] = {{"HD.dat", "HD|", read_hd, {}, {}, {}},
                   {"EN.dat", "EN|", read_en, {}, {}, {}},
                   {"AM.dat", "AM|", read_am, {}, {}, {}}};
    for (job& j : jobs)
        if (open_member(source, j.name, j.member, reason) != 0)
            return -1;
    // The progress line follows the largest file.
    job* followed = &jobs[0];
    for (job& j : jobs)
        if (j.member.size > followed->member.size)
            followed = &j;
    job_threads threads;
    for (job& j : jobs) {
        progress_line* shown = &j == followed ? progress : nullptr;
        start_job(threads, [&j, shown] {
            record_reader reader;
            reader.kind = j.kind;
            reader.lines.member = &j.member;
            reader.lines.buffer.resize(read_block);
            // The member is inflated on a thread of its own while this one
            // reads its lines.
            member_read_ahead ahead;
            struct stop {
                member_read_ahead& ahead;
                ~stop() { stop_read_ahead(ahead); }
            } stopping{ahead};
            if (start_read_ahead(ahead, j.member))
                reader.lines.ahead = &ahead;
            j.read(reader, j.member, j.tables, j.result.counts, shown);
            if (!reader.lines.reason.empty()) {
                j.result.result = -1;
                j.result.reason = reader.lines.reason;
            }
            if (j.kind[0] == 'H')
                j.result.counts.hd_joined = reader.joined;
            else if (j.kind[0] == 'E')
                j.result.counts.en_joined = reader.joined;
            else
                j.result.counts.am_joined = reader.joined;
        });
    }
    join_jobs(threads);
    for (job& j : jobs) {
        if (j.result.result != 0) {
            reason = j.result.reason;
            return -1;
        }
    }
    tables.hd = std::move(jobs[0].tables.hd);
    tables.en = std::move(jobs[1].tables.en);
    tables.en_text = std::move(jobs[1].tables.en_text);
    tables.am = std::move(jobs[2].tables.am);
    for (job& j : jobs) {
        const uls_counts& c = j.result.counts;
        counts.hd_lines += c.hd_lines;
        counts.hd_short += c.hd_short;
        counts.hd_other_type += c.hd_other_type;
        counts.hd_no_identifier += c.hd_no_identifier;
        counts.hd_repeated += c.hd_repeated;
        counts.en_lines += c.en_lines;
        counts.en_short += c.en_short;
        counts.en_other_type += c.en_other_type;
        counts.en_no_identifier += c.en_no_identifier;
        counts.en_not_licensee += c.en_not_licensee;
        counts.en_repeated += c.en_repeated;
        counts.am_lines += c.am_lines;
        counts.am_short += c.am_short;
        counts.am_other_type += c.am_other_type;
        counts.am_no_identifier += c.am_no_identifier;
        counts.am_repeated += c.am_repeated;
        counts.hd_joined += c.hd_joined;
        counts.en_joined += c.en_joined;
        counts.am_joined += c.am_joined;
        counts.shifted_repaired += c.shifted_repaired;
        counts.shifted_skipped += c.shifted_skipped;
        counts.shifted_in_doubt += c.shifted_in_doubt;
        for (const uls_shifted_line& s : c.shifted) {
            bool left_empty = !s.repaired && !s.left_empty.empty();
            if (!left_empty && counts.shifted_named >= static_cast<long>(uls_shifted_named))
                continue;
            counts.shifted_named += !left_empty;
            counts.shifted.push_back(s);
        }
        for (const auto& [field, lines] : c.left_empty)
            counts.left_empty[field] += lines;
    }
    return 0;
}

bool later_grant(const hd_row& a, const hd_row& b)
{
    if (a.granted != b.granted)
        return a.granted > b.granted;
    return a.identifier > b.identifier;
}

std::string previous_text(const am_row& a)
{
    std::size_t n = 0;
    while (n < uls_previous_room && a.previous[n])
        ++n;
    return std::string(a.previous, n);
}

// One licence written: its lines of the three files.
struct licence {
    const hd_row* hd;
    const en_row* en;
    const am_row* am;
};

// The active amateur licences with a licensee, in order of identifier. One
// without a licensee cannot be written, so it holds no callsign: an older
// licence of the same callsign is written in its place.
std::vector<const hd_row*> active_licences(const uls_tables& tables, uls_counts& counts)
{
    std::vector<const hd_row*> active;
    active.reserve(tables.hd.size());
    auto en = tables.en.begin();
    for (const hd_row& row : tables.hd) {
        if (!row.amateur) {
            ++counts.hd_not_amateur;
            continue;
        }
        if (row.status != 'A') {
            ++counts.hd_not_active;
            continue;
        }
        if (!row.fits) {
            ++counts.hd_bad_callsign;
            continue;
        }
        while (en != tables.en.end() && en->identifier < row.identifier)
            ++en;
        if (en == tables.en.end() || en->identifier != row.identifier || !en->licensee) {
            ++counts.without_entity;
            continue;
        }
        active.push_back(&row);
    }
    return active;
}

// One active licence per callsign: the newest grant holds it.
std::vector<const hd_row*> callsign_holders(const std::vector<const hd_row*>& active, uls_counts& counts)
{
    // Sorted by callsign, newest grant first, as plain numbers beside each
    // licence's place: the rows themselves are not visited while sorting.
    struct holder_key {
        std::uint64_t call;           // the stored callsign, six bytes in order
        std::uint64_t newer;          // grant and identifier, the newest first
        std::uint32_t index;
    };
    std::vector<holder_key> by_call(active.size());
    for (std::size_t i = 0; i < by_call.size(); ++i) {
        const hd_row& row = *active[i];
        std::uint64_t call = 0;
        for (int k = 0; k < stored_size; ++k)
            call = (call << 8) | static_cast<unsigned char>(row.stored[k]);
        // later_grant: the later grant, then the larger identifier. The
        // identifier's low 32 bits tell identifiers of one grant apart in
        // every dump (they are below 2^32); the full ones decide a tie.
        std::uint64_t newer = (static_cast<std::uint64_t>(~row.granted) << 32) |
                              static_cast<std::uint32_t>(~static_cast<std::uint32_t>(row.identifier));
        by_call[i] = {call, newer, static_cast<std::uint32_t>(i)};
    }
    std::sort(by_call.begin(), by_call.end(), [&](const holder_key& x, const holder_key& y) {
        if (x.call != y.call)
            return x.call < y.call;
        if (x.newer != y.newer)
            return x.newer < y.newer;
        return later_grant(*active[x.index], *active[y.index]);
    });
    std::vector<char> dropped(active.size(), 0);
    for (std::size_t i = 1; i < by_call.size(); ++i)
        if (by_call[i].call == by_call[i - 1].call) {
            dropped[by_call[i].index] = 1;
            ++counts.hd_older_callsign;
        }
    std::vector<const hd_row*> holders;
    holders.reserve(active.size());
    for (std::size_t i = 0; i < active.size(); ++i)
        if (!dropped[i])
            holders.push_back(active[i]);
    return holders;
}

// The licensee and amateur lines of the holders; the others are
// counted as lines without an active licence.
std::vector<licence> join_licensees(const uls_tables& tables, const std::vector<const hd_row*>& holders,
                                    uls_counts& counts)
{
    std::vector<licence> kept;
    kept.reserve(holders.size());
    auto en = tables.en.begin();
    auto am = tables.am.begin();
    for (const hd_row* hd : holders) {
        for (; en != tables.en.end() && en->identifier < hd->identifier; ++en)
            counts.en_no_licence += en->licensee;
        for (; am != tables.am.end() && am->identifier < hd->identifier; ++am)
            ++counts.am_no_licence;
        licence l{hd, nullptr, nullptr};
        if (en != tables.en.end() && en->identifier == hd->identifier) {
            if (en->licensee)
                l.en = &*en;
            ++en;
        }
        if (am != tables.am.end() && am->identifier == hd->identifier) {
            l.am = &*am;
            ++am;
        }
        kept.push_back(l);
    }
    for (; en != tables.en.end(); ++en)
        counts.en_no_licence += en->licensee;
    counts.am_no_licence += static_cast<long>(tables.am.end() - am);
    return kept;
}

// A record line for each licence kept: its callsign, its licensee's names
// and address, its dates, class and previous callsign and class.
int write_licence_run(const uls_tables& tables, const licence* first, const licence* end,
                      record_set& set, uls_counts& counts, std::string& reason)
{
    set.text.reserve(static_cast<std::size_t>(end - first) * 112);
    set.records.reserve(static_cast<std::size_t>(end - first));
    std::string line;
    for (const licence* l = first; l != end; ++l) {
        if (!l->am)
            ++counts.without_amateur;
        line.assign(l->hd->stored, stored_size);
        line += ',';
        std::string_view entity(tables.en_text.data() + l->en->offset, l->en->length);
        std::size_t split = 0;
        for (int commas = 0; commas < 4; ++split)
            commas += entity[split] == ',';
        line.append(entity.substr(0, split));          // fields 1 to 4 and a comma
        line += ',';                                   // no birth date
        line += date_text(l->hd->grant_date);
        line += ',';
        line += date_text(l->hd->expiry_date);
        line += ',';
        line.append(entity.substr(split));             // fields 8 to 11
        line += ',';
        if (l->am && l->am->operator_class)
            line += l->am->operator_class;
        line += ',';
        if (l->am)
            line += previous_text(*l->am);
        line += ',';
        if (l->am && l->am->previous_class)
            line += l->am->previous_class;
        std::string why;
        if (add_record_line(set, line, why) != 0) {
            reason = "record " + line + ": " + why;
            return -1;
        }
        ++counts.records;
    }
    return 0;
}

// The licences' lines are made in runs on threads of their own, each into
// a set of its own, and joined in order.
int write_licences(const uls_tables& tables, const std::vector<licence>& kept, record_set& set,
                   uls_counts& counts, std::string& reason)
{
    constexpr std::size_t least_run = 65536;
    constexpr std::size_t most_runs = 4;
    std::size_t runs = std::min<std::size_t>(most_runs, static_cast<std::size_t>(usable_processors()));
    runs = std::max<std::size_t>(1, std::min(runs, kept.size() / least_run));
    struct run_result {
        record_set set;
        uls_counts counts;
        std::string reason;
        int result = 0;
    };
    std::vector<run_result> results(runs);
    const std::size_t per_run = (kept.size() + runs - 1) / runs;
    job_threads threads;
    for (std::size_t r = 0; r < runs; ++r) {
        const licence* first = kept.data() + std::min(kept.size(), r * per_run);
        const licence* end = kept.data() + std::min(kept.size(), (r + 1) * per_run);
        run_result& out = results[r];
        start_job(threads, [&tables, first, end, &out] {
            out.result = write_licence_run(tables, first, end, out.set, out.counts, out.reason);
        });
    }
    join_jobs(threads);
    std::size_t text = set.text.size(), records = set.records.size();
    for (const run_result& r : results) {
        if (r.result != 0) {
            reason = r.reason;
            return -1;
        }
        text += r.set.text.size();
        records += r.set.records.size();
    }
    set.text.reserve(text);
    set.records.reserve(records + records / 8);
    for (const run_result& r : results) {
        std::uint32_t base = static_cast<std::uint32_t>(set.text.size());
        set.text += r.set.text;
        for (built_record record : r.set.records) {
            record.offset += base;
            set.records.push_back(record);
        }
        counts.records += r.counts.records;
        counts.without_amateur += r.counts.without_amateur;
    }
    return 0;
}

// Previous callsigns that no active licence holds point at the newest
// licence that names them.
int write_redirects(const std::vector<const hd_row*>& holders, const std::vector<licence>& kept,
                    record_set& set, uls_counts& counts, std::string& reason)
{
    std::string line;
    auto packed = [](const char stored[stored_size]) {
        std::uint64_t v = 0;
        for (int i = 0; i < stored_size; ++i)
            v = (v << 8) | static_cast<unsigned char>(stored[i]);
        return v;
    };
    std::vector<std::uint64_t> held;
    held.reserve(holders.size());
    for (const hd_row* hd : holders)
        held.push_back(packed(hd->stored));
    std::sort(held.begin(), held.end());
    struct redirect {
        std::uint64_t old_call;
        const hd_row* to;
    };
    std::vector<redirect> redirects;
    for (const licence& l : kept) {
        if (!l.am)
            continue;
        std::string previous = previous_text(*l.am);
        if (previous.empty())
            continue;
        char stored[stored_size];
        if (stored_form(previous, stored) != 0) {
            ++counts.previous_bad;
            continue;
        }
        std::uint64_t old_call = packed(stored);
        if (std::binary_search(held.begin(), held.end(), old_call)) {
            ++counts.previous_held;
            continue;
        }
        redirects.push_back({old_call, l.hd});
    }
    std::sort(redirects.begin(), redirects.end(), [](const redirect& a, const redirect& b) {
        if (a.old_call != b.old_call)
            return a.old_call < b.old_call;
        return later_grant(*a.to, *b.to);
    });
    for (std::size_t i = 0; i < redirects.size(); ++i) {
        if (i > 0 && redirects[i].old_call == redirects[i - 1].old_call) {
            ++counts.previous_older;
            continue;
        }
        char stored[stored_size];
        for (int k = stored_size - 1; k >= 0; --k)
            stored[k] = static_cast<char>((redirects[i].old_call >> (8 * (stored_size - 1 - k))) & 0xff);
        line.assign(stored, stored_size);
        line += ',';
        line += plain_form(std::string_view(redirects[i].to->stored, stored_size));
        std::string why;
        if (add_record_line(set, line, why) != 0) {
            reason = "redirect " + line + ": " + why;
            return -1;
        }
        ++counts.redirects;
    }
    return 0;
}

// The records: the active amateur licences, one for each callsign, joined
// with their licensee and amateur lines; then the redirects of the previous
// callsigns.
int make_records(const uls_tables& tables, record_set& set, uls_counts& counts, std::string& reason)
{
    std::vector<const hd_row*> holders = callsign_holders(active_licences(tables, counts), counts);
    std::vector<licence> kept = join_licensees(tables, holders, counts);
    if (write_licences(tables, kept, set, counts, reason) != 0)
        return -1;
    return write_redirects(holders, kept, set, counts, reason);
}

}  // namespace

std::string uls_text(std::string_view text, std::size_t room)
{
    // Folded first, so that a cut never splits a character; nearly every
    // field is plain ASCII already, and only needs its capitals.
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string folded;
    if (!ascii) {
        folded = plain_ascii(text);
        text = folded;
    }
    auto blank = [](char c) { return c == ' ' || static_cast<unsigned char>(c) < ' ' || c == 0x7F; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    std::string result;
    result.reserve(std::min(end - begin, room));
    std::size_t i = begin;
    for (; i < end && result.size() < room; ++i) {
        char c = text[i];
        result += c == ',' ? ';' : blank(c) ? ' ' : upper_char(c);
    }
    // A text cut short loses the blanks and separators it now ends with.
    bool cut = i < end;
    while (!result.empty() && (result.back() == ' ' || (cut && result.back() == ';')))
        result.pop_back();
    return result;
}

std::string uls_zip(std::string_view text)
{
    std::string zip = uls_text(text, 16);
    if (zip.size() == 9 && all_digits(zip))
        return zip.substr(0, 5) + '-' + zip.substr(5);
    // Written once already, it only needs cutting when it is too long.
    if (zip.size() <= uls_zip_room)
        return zip;
    return uls_text(zip, uls_zip_room);
}

int read_uls(const std::string& source, const std::vector<std::string>& updates, record_set& set,
             uls_counts& counts, progress_line* progress, std::string& reason)
{
    std::vector<std::string> sources{source};
    sources.insert(sources.end(), updates.begin(), updates.end());
    if (check_sources(sources, counts.warnings, reason) != 0)
        return -1;
    uls_tables tables;
    if (read_source(source, tables, counts, progress, reason) != 0)
        return -1;
    for (const std::string& update : updates) {
        uls_tables changes;
        if (read_source(update, changes, counts, progress, reason) != 0)
            return -1;
        uls_update_counts done;
        done.source = update;
        apply_update(tables, changes, done);
        counts.updates.push_back(done);
    }
    return make_records(tables, set, counts, reason);
}

int read_uls(const std::string& source, record_set& set, uls_counts& counts,
             progress_line* progress, std::string& reason)
{
    return read_uls(source, {}, set, counts, progress, reason);
}
