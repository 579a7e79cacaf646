// The output folder: checked before a long read, locked for the build, and a
// database a running kav may read replaced by re-pointing a link, never
// changed in place.
#pragma once

#include <string>

#include "index_writer.h"

// Makes sure files can be written into the output folder before a long
// read: 0, or -1 with the reason. A folder made for the test is removed.
int check_output_folder(const std::string& directory, std::string& reason);

// The file that a build of directory locks for as long as it runs, so that
// two builds of one folder (a cron job and a hand run) take turns: a real
// folder itself, and beside a link or a folder still to be made the file
// .NAME.kavbuild-lock, which is never removed.
std::string output_lock_path(const std::string& directory);

// Writes the database into a new folder beside the link out and re-points
// the link at it: 0, or -1 with the reason and the old database in place.
int write_and_swap(const record_set& set, const build_options& options, const std::string& out,
                   file_job (&jobs)[database_types], std::string& reason);
