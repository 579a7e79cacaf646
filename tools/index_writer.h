// The data files and their indexes written, four threads at once, under
// temporary names that are renamed into place when all are complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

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
    bool allow_shrink = false;           // may replace a database more than twice as large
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
    char build_id[build_id_size] = {};   // shared by the four indexes of one build
};

// The mark in the name of every file a build writes before it is complete,
// and the part of it that names this run.
constexpr char temporary_mark[] = ".kavbuild-tmp";
std::string temporary_suffix();

// The process that made a temporary file, from its name (NAME.kavbuild-tmp-N
// or .NAME.kavbuild-link-N): its number, or 0 when the name is no such.
long temporary_maker(const std::string& name);

// Removes from folder the temporary files of builds whose process is gone
// (a build killed before it renamed them), those whose names begin with
// prefix; those of a running build stay. The number removed.
int remove_stale_temporaries(const std::string& folder, const std::string& prefix = "");

// The order in which a build renames its files into place (data and index
// of each type in table order, then the zip points): the callsign index
// first, then the data files and the zip points, then the other indexes.
// A build killed between two renames so leaves indexes of two builds side
// by side, which kav and kavd refuse, and never a data file of one build
// among indexes all of another.
std::vector<std::size_t> rename_order(std::size_t files);

// A build id, new for each build: build_id_size letters and digits.
void new_build_id(char id[build_id_size]);

// The eight files' names in the output folder.
std::string data_file_name(const std::string& package, int type);
std::string index_file_name(const std::string& package, int type);

// Writes the eight files (and the zip-point file when there is one) into
// folder, the jobs' sizes and key counts already set: 0, or -1 with the
// reason.
int write_into_folder(const record_set& set, const build_options& options, const std::string& folder,
                      file_job (&jobs)[database_types], std::string& reason);
