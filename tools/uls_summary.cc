// The licence import's summary: what was written, what each update did, and
// every kind of line or licence passed over, with its count.
#include "uls.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "uls_fields.h"

namespace {

int layout_reads(const uls_layout& layout)
{
    int n = 0;
    while (layout.read_positions[n])
        ++n;
    return n;
}

// "1 licence", "2 licences": a count and its noun, the noun's plural ending
// in s.
std::string counted(long value, const char* noun)
{
    return std::to_string(value) + " " + noun + (value == 1 ? "" : "s");
}

void append_reasons(std::string& text, const char* title,
                    std::initializer_list<std::pair<long, const char*>> reasons)
{
    text += title;
    bool any = false;
    for (auto& [count, what] : reasons) {
        if (!count)
            continue;
        text += any ? ", " : " ";
        text += std::to_string(count) + " " + what;
        any = true;
    }
    text += any ? "\n" : " none\n";
}

}  // namespace

std::string uls_summary(const uls_counts& counts, const std::string& package)
{
    std::string text = "Records written: " + std::to_string(counts.records + counts.redirects) + " to " +
                       data_file_name(package, callsign_type) + " (" +
                       counted(counts.redirects, "redirect") + "), " + std::to_string(counts.records) +
                       " each to " +
                       data_file_name(package, name_type) + ", " + data_file_name(package, state_type) +
                       " and " + data_file_name(package, zip_type) + "\n";
    for (const uls_update_counts& u : counts.updates)
        text += "Update " + u.source + ": " + counted(u.added, "licence") + " added, " +
                std::to_string(u.changed) + " changed, " + std::to_string(u.removed) + " removed\n";
    append_reasons(text, "Lines skipped in HD.dat:",
                   {{counts.hd_short, "short"},
                    {counts.hd_other_type, "not HD"},
                    {counts.hd_no_identifier, "without identifier"},
                    {counts.hd_not_amateur, "not amateur"},
                    {counts.hd_not_active, "not active"},
                    {counts.hd_bad_callsign, "callsign does not fit"},
                    {counts.hd_repeated, "identifier repeated"},
                    {counts.hd_older_callsign, "callsign held by a newer licence"}});
    append_reasons(text, "Lines skipped in EN.dat:",
                   {{counts.en_short, "short"},
                    {counts.en_other_type, "not EN"},
                    {counts.en_no_identifier, "without identifier"},
                    {counts.en_no_licence, "no active licence"},
                    {counts.en_not_licensee, "not the licensee"},
                    {counts.en_repeated, "licensee repeated"}});
    append_reasons(text, "Lines skipped in AM.dat:",
                   {{counts.am_short, "short"},
                    {counts.am_other_type, "not AM"},
                    {counts.am_no_identifier, "without identifier"},
                    {counts.am_no_licence, "no active licence"},
                    {counts.am_repeated, "repeated"}});
    if (counts.hd_joined || counts.en_joined || counts.am_joined)
        append_reasons(text, "Records broken over lines, lines joined:",
                       {{counts.hd_joined, "in HD.dat"},
                        {counts.en_joined, "in EN.dat"},
                        {counts.am_joined, "in AM.dat"}});
    if (counts.shifted_repaired || counts.shifted_in_doubt || counts.shifted_skipped) {
        append_reasons(text, "Lines with shifted fields:",
                       {{counts.shifted_repaired, "repaired"},
                        {counts.shifted_in_doubt, "written without the fields in doubt"},
                        {counts.shifted_skipped, "skipped"}});
        if (!counts.left_empty.empty()) {
            // In the order of the files and of their fields.
            text += "Fields left empty:";
            const char* separator = " ";
            for (const uls_layout* layout : {&hd_fields, &en_fields, &am_fields})
                for (const char* const* name = layout->read_names; name != layout->read_names + layout_reads(*layout);
                     ++name) {
                    auto found = counts.left_empty.find(*name);
                    if (found == counts.left_empty.end() || found->second == 0)
                        continue;
                    text += separator + std::string(*name) + " " + std::to_string(found->second);
                    separator = ", ";
                }
            text += "\n";
        }
        for (const uls_shifted_line& s : counts.shifted)
            text += "  " + (s.callsign.empty() ? std::string("(no callsign)") : s.callsign) + ": " +
                    s.file + " line " + std::to_string(s.line) + ", " +
                    (s.repaired ? std::string("repaired")
                     : s.left_empty.empty() ? std::string("skipped")
                                            : "written without " + s.left_empty) +
                    "\n";
    }
    append_reasons(text, "Active licences skipped:", {{counts.without_entity, "without licensee"}});
    append_reasons(text, "Active licences without AM line (no class):",
                   {{counts.without_amateur, "written"}});
    append_reasons(text, "Previous callsigns not redirected:",
                   {{counts.previous_held, "held by an active licence"},
                    {counts.previous_bad, "do not fit"},
                    {counts.previous_older, "named by a newer licence"}});
    return text;
}
