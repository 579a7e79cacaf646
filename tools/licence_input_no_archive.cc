// The licence files' input, the archive's side where the build has no
// archive library (the Windows build): an archive is refused by name, and
// the licence files are read from the folder they were unpacked into.
#include "licence_input.h"

int open_archive_member(const std::string& source, const char*, member_input&, std::string& reason)
{
    reason = "cannot read " + source +
             ": this kavbuild reads no zip archives; unpack it into a folder and name the folder";
    return -1;
}

long read_archive_member(member_input&, char*, std::size_t, std::string& reason)
{
    reason = "no zip archives are read";
    return -1;
}

void close_archive_member(member_input& member) { member.zip = nullptr; }

int scan_archive(const std::string&, std::vector<archive_listing>&, std::string&) { return 0; }
