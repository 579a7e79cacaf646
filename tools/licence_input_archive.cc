// The licence files' input, the archive's side where the build has
// libarchive: a member inflated straight out of the zip archive as it is
// read, and the archive's members listed.
#include "licence_input.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <string_view>

#include "platform/platform.h"
#include "text.h"

// The text belongs to the archive handle, so it is copied into a string here, and this must be
// called before the handle is freed. A null or empty text becomes "damaged archive".
std::string archive_failure(archive* zip)
{
    const char* text = archive_error_string(zip);
    return text && *text ? text : "damaged archive";
}

// The view points into the entry's own path, so it holds only until the next header is read. A
// path without a slash is returned whole, a null one as an empty view.
std::string_view entry_base_name(archive_entry* entry)
{
    const char* path = archive_entry_pathname(entry);
    std::string_view base = path ? path : "";
    std::size_t slash = base.find_last_of('/');
    if (slash != std::string_view::npos)
        base.remove_prefix(slash + 1);
    return base;
}

// On every failure after the handle is made, zip stays set, and the destructor of member_input
// frees it.
int open_archive_member(const std::string& source, const char* name, member_input& member,
                        std::string& reason)
{
    const std::string failed = "cannot read " + std::string(name) + " from " + source + ": ";
    member.zip = archive_read_new();
    if (!member.zip) {
        reason = failed + error_text(ENOMEM);
        return -1;
    }
    // Zip is the only format enabled, so a file of another kind is refused as unrecognized, which
    // the message below turns into "not a zip archive".
    archive_read_support_format_zip(member.zip);
    // The file is read in blocks of 65536 bytes.
    if (archive_read_open_filename(member.zip, source.c_str(), 1 << 16) != ARCHIVE_OK) {
        std::string why = archive_failure(member.zip);
        // A file that is no zip at all is the source's fault, not a member's.
        reason = why == "Unrecognized archive format" ? "cannot read " + source + ": not a zip archive"
                                                      : failed + why;
        return -1;
    }
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(member.zip, &entry);
        if (r == ARCHIVE_EOF) {
            reason = source + " holds no " + name;
            return -1;
        }
        // The library's failure codes are negative and sink with severity, so below ARCHIVE_WARN
        // means the entry is unusable; one with a mere warning is still taken.
        if (r < ARCHIVE_WARN) {
            reason = failed + archive_failure(member.zip);
            return -1;
        }
        std::string_view base = entry_base_name(entry);
        // Returning here leaves the archive standing at this member's data, which is where
        // read_archive_member goes on. Reading another header in between would lose the place.
        if (archive_entry_filetype(entry) == AE_IFREG && same_any_case(base, name)) {
            member.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
            return 0;
        }
        // A member passed by that is damaged is the one named.
        if (archive_read_data_skip(member.zip) < ARCHIVE_WARN) {
            reason = "cannot read " + std::string(base) + " from " + source + ": " +
                     archive_failure(member.zip);
            return -1;
        }
    }
}

long read_archive_member(member_input& member, char* buffer, std::size_t size, std::string& reason)
{
    la_ssize_t n = archive_read_data(member.zip, buffer, size);
    // Unlike for headers, a warning counts as a failure here too, so doubtful data is not passed
    // on; 0 is the end of the member.
    if (n < 0) {
        reason = "cannot read " + member.name + " from " + member.source + ": " +
                 archive_failure(member.zip);
        return -1;
    }
    return static_cast<long>(n);
}

void close_archive_member(member_input& member)
{
    archive_read_free(member.zip);
    // Set to null so that the destructor does not free the handle a second time.
    member.zip = nullptr;
}

// Only a failure to make the handle gives -1. An archive that cannot be opened leaves members as
// it was, and the result is 0.
int scan_archive(const std::string& source, std::vector<archive_listing>& members,
                 std::string& reason)
{
    archive* zip = archive_read_new();
    if (!zip) {
        reason = "cannot read " + source + ": " + error_text(ENOMEM);
        return -1;
    }
    archive_read_support_format_zip(zip);
    int r = archive_read_open_filename(zip, source.c_str(), 1 << 16);
    archive_entry* entry = nullptr;
    while (r == ARCHIVE_OK && (r = archive_read_next_header(zip, &entry)) >= ARCHIVE_WARN) {
        const char* path = archive_entry_pathname(entry);
        if (archive_entry_filetype(entry) == AE_IFREG)
            members.push_back({path ? path : "",
                               archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0});
        // Setting r back to ARCHIVE_OK lets the loop go on after a warning; a failed skip ends it,
        // with the members found so far kept.
        r = archive_read_data_skip(zip) < ARCHIVE_WARN ? ARCHIVE_FATAL : ARCHIVE_OK;
    }
    archive_read_free(zip);
    return 0;
}
