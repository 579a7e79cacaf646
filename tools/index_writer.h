// The data files and their indexes written, four threads at once, under
// temporary names that are renamed into place when all are complete.
#pragma once

#include <atomic>
#include <string>

#include "database/format.h"
#include "progress.h"
#include "records.h"

constexpr int default_bytes_per_key = 4096;   // bytes of data file covered by one index key

struct build_options {
    std::string directory;
    std::string package = default_package;
    int bytes_per_key = default_bytes_per_key;
    bool crlf = false;
    progress_line* progress = nullptr;   // shown while the files are written
    std::string zip_points;              // the zip-point file, written beside them; empty: none
};

// One data file and its index, built by a thread of its own. The counts
// tell the thread that shows the progress line how far the file has got.
struct file_job {
    int type = 0;
    long size = 0;          // of the data file, line ends counted
    long numkeys = 0;
    std::string data_path;  // the temporary names
    std::string index_path;
    std::atomic<int> writing{0};
    std::atomic<int> finished{0};
    std::atomic<long> offset{0};
    std::atomic<long> written{0};
    int result = 0;
    std::string reason;
};

// The mark in the name of every file a build writes before it is complete,
// and the part of it that names this run.
constexpr char temporary_mark[] = ".kavbuild-tmp";
std::string temporary_suffix();

// The eight files' names in the output folder.
std::string data_file_name(const std::string& package, int type);
std::string index_file_name(const std::string& package, int type);

// Writes the eight files (and the zip-point file when there is one) into
// folder, the jobs' sizes and key counts already set: 0, or -1 with the
// reason.
int write_into_folder(const record_set& set, const build_options& options, const std::string& folder,
                      file_job (&jobs)[database_types], std::string& reason);
