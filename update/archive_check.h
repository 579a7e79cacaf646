// The check of a downloaded archive before it is used: it opens as a zip
// archive, every member inflates to its end, the members that the build
// reads are there, each once, and where the archive carries a count of
// their lines (a member "counts" of lines "NUMBER PATH/HD.dat"), none holds
// fewer.
#pragma once

#include <string>
#include <vector>

// The members an archive of this name must hold (HD.dat, EN.dat and AM.dat
// for the licence files, amateur_delim.txt for the Canadian list).
std::vector<std::string> expected_members(const std::string& archive_name);

// Checks the archive at path, published as name: 0, or -1 with the reason;
// newest is the time of its newest member (seconds since 1970, 0 when none
// is told).
int check_archive(const std::string& path, const std::string& name, long long& newest,
                  std::string& reason);
