// The check of a downloaded archive, read through libarchive as the build
// reads it: every member is inflated once to its end, so that a damaged
// member (a bad checksum, a cut) is found before the archive replaces the
// cached one, not in the middle of a build.
#include "archive_check.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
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
        for (std::size_t i = 0; i < wanted.size(); ++i)
            if (archive_entry_filetype(entry) == AE_IFREG && same_any_case(member, wanted[i]))
                ++seen[i];
        la_ssize_t n;
        while ((n = archive_read_data(zip, buffer.data(), buffer.size())) > 0) {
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
    return 0;
}
