// Zip archives made in the tests with the archive library, as the licence
// archives are published: members deflated, in the order given.
#pragma once

#if KAV_ZIP_ARCHIVES
#include <archive.h>
#include <archive_entry.h>
#endif

#include <string>
#include <utility>
#include <vector>

// Whether this kavbuild reads zip archives (the Windows one does not).
constexpr bool zip_archives_built = KAV_ZIP_ARCHIVES != 0;

#if KAV_ZIP_ARCHIVES
// 0 when the archive was written.
inline int write_zip(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& members)
{
    archive* zip = archive_write_new();
    if (!zip)
        return -1;
    int r = archive_write_set_format_zip(zip);
    if (r == ARCHIVE_OK)
        r = archive_write_open_filename(zip, path.c_str());
    for (auto& [name, content] : members) {
        if (r != ARCHIVE_OK)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        r = archive_write_header(zip, entry);
        if (r == ARCHIVE_OK &&
            archive_write_data(zip, content.data(), content.size()) != static_cast<la_ssize_t>(content.size()))
            r = ARCHIVE_FATAL;
        archive_entry_free(entry);
    }
    if (archive_write_close(zip) != ARCHIVE_OK)
        r = ARCHIVE_FATAL;
    archive_write_free(zip);
    return r == ARCHIVE_OK ? 0 : -1;
}
#else
inline int write_zip(const std::string&, const std::vector<std::pair<std::string, std::string>>&)
{
    return -1;
}
#endif
