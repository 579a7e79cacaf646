// The licence files' input: HD.dat, EN.dat and AM.dat read from a folder of
// the unpacked files or inflated straight out of the zip archive as
// published. What reads an archive stands in a host file of its own:
// licence_input_archive.cc where the build has an archive library, else
// licence_input_no_archive.cc, which refuses an archive by name.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

struct archive;
struct archive_entry;

// One member of a source: a file of a folder, or a member of a zip archive
// read as it is inflated.
struct member_input {
    std::string shown;            // for messages: the path, or "HD.dat in ARCHIVE"
    std::string name;             // HD.dat, EN.dat or AM.dat
    std::string source;
    std::ifstream file;
    archive* zip = nullptr;       // the archive being read, or null
    long long size = 0;           // 0 when not known
    member_input() = default;
    member_input(const member_input&) = delete;
    member_input& operator=(const member_input&) = delete;
    ~member_input();
};

// Opens a member for reading: 0, or -1 with the reason.
int open_member(const std::string& source, const char* name, member_input& member,
                std::string& reason);

// Bytes read into buffer, 0 at the end, -1 with the reason.
long read_member(member_input& member, char* buffer, std::size_t size, std::string& reason);

// Every member of every source can be opened and is there once: a missing
// file or member of the last update is found before the long reads. A daily
// archive given as the full files, or the weekly one as an update, is told
// by its name and by its size against the full files'.
int check_sources(const std::vector<std::string>& sources, std::vector<std::string>& warnings,
                  std::string& reason);

// The archive's side, in the host files. open_archive_member opens the
// member name of an archive source that is there (not a folder): 0, or -1
// with the reason; read_archive_member reads from it as read_member does;
// close_archive_member lets it go. scan_archive lists the archive's regular
// members, their paths and sizes: a damaged archive was told already when
// its members were opened, so what can be read of it is listed.
int open_archive_member(const std::string& source, const char* name, member_input& member,
                        std::string& reason);
long read_archive_member(member_input& member, char* buffer, std::size_t size, std::string& reason);
void close_archive_member(member_input& member);
struct archive_listing {
    std::string path;   // as the archive names it, folders included
    long long size;     // 0 when not known
};
int scan_archive(const std::string& source, std::vector<archive_listing>& members,
                 std::string& reason);

// Shared by the readers of zip archives, where the build has an archive
// library (defined in licence_input_archive.cc): the archive's own text for
// its last failure, and the name of an entry without its folders.
std::string archive_failure(archive* zip);
std::string_view entry_base_name(archive_entry* entry);
