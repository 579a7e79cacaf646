// The check of a downloaded archive, read through libarchive as the build
// reads it: every member is inflated once to its end, so that a damaged
// member (a bad checksum, a cut) is found before the archive replaces the
// cached one, not in the middle of a build.
#include "archive_check.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "text.h"

namespace {

std::string failure_text(archive* zip)
{
    const char* text = archive_error_string(zip);
    return text && *text ? text : "damaged archive";
}

std::string base_name(const char* path)
{
    std::string base = path ? path : "";
    std::size_t slash = base.find_last_of('/');
    return slash == std::string::npos ? base : base.substr(slash + 1);
}

// The lines of a count file in the form "   1234567 /some/path/HD.dat" (a
// number of lines, then a member's name): each member named and its count.
// Lines of any other form are passed over.
std::vector<std::pair<std::string, long long>> read_counts(const std::string& text)
{
    std::vector<std::pair<std::string, long long>> counts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string number, path, more;
        if (!(words >> number >> path) || (words >> more))
            continue;
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return is_digit(c); }))
            continue;
        counts.emplace_back(base_name(path.c_str()), std::strtoll(number.c_str(), nullptr, 10));
    }
    return counts;
}

}  // namespace

std::vector<std::string> expected_members(const std::string& archive_name)
{
    if (same_any_case(archive_name, "amateur_delim.zip"))
        return {"amateur_delim.txt"};
    return {"HD.dat", "EN.dat", "AM.dat"};
}

int check_archive(const std::string& path, const std::string& name, long long& newest,
                  std::string& reason)
{
    newest = 0;
    archive* zip = archive_read_new();
    if (!zip) {
        reason = "out of memory";
        return -1;
    }
    archive_read_support_format_zip(zip);
    struct closer {
        archive* zip;
        ~closer() { archive_read_free(zip); }
    } closing{zip};
    if (archive_read_open_filename(zip, path.c_str(), 1 << 16) != ARCHIVE_OK) {
        std::string why = failure_text(zip);
        reason = why == "Unrecognized archive format" ? "not a zip archive" : why;
        return -1;
    }
    std::vector<std::string> wanted = expected_members(name);
    std::vector<int> seen(wanted.size(), 0);
    std::vector<long long> lines(wanted.size(), 0);
    std::string counts_text;   // the archive's own count of lines, when it has one
    std::vector<char> buffer(1 << 16);
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(zip, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            reason = failure_text(zip);
            return -1;
        }
        std::string member = base_name(archive_entry_pathname(entry));
        if (archive_entry_mtime_is_set(entry))
            newest = std::max(newest, static_cast<long long>(archive_entry_mtime(entry)));
        long long* counted = nullptr;
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (archive_entry_filetype(entry) == AE_IFREG && same_any_case(member, wanted[i])) {
                ++seen[i];
                counted = &lines[i];
            }
        bool is_counts = archive_entry_filetype(entry) == AE_IFREG && same_any_case(member, "counts");
        la_ssize_t n;
        while ((n = archive_read_data(zip, buffer.data(), buffer.size())) > 0) {
            if (counted)
                *counted += std::count(buffer.data(), buffer.data() + n, '\n');
            if (is_counts && counts_text.size() < (1 << 16))
                counts_text.append(buffer.data(), static_cast<std::size_t>(n));
        }
        if (n < 0) {
            reason = member + " does not inflate: " + failure_text(zip);
            return -1;
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (seen[i] == 0) {
            reason = "it holds no " + wanted[i];
            return -1;
        }
        if (seen[i] > 1) {
            reason = "it holds " + wanted[i] + " twice";
            return -1;
        }
    }
    // A member with fewer lines than the archive's count lost some; more
    // lines are records broken over two, which the import joins.
    for (const auto& [member, count] : read_counts(counts_text))
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (same_any_case(member, wanted[i]) && lines[i] < count) {
                reason = wanted[i] + " holds " + std::to_string(lines[i]) + " lines, fewer than the " +
                         std::to_string(count) + " its archive's count gives";
                return -1;
            }
    return 0;
}
