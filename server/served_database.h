// Served database: one loaded generation of the callbook that kavd answers
// from. Its key tables and paths are only read while it is served; each
// worker has its own data streams on it, so that no two searches share a
// stream position. A reload makes a new generation; the old one is given
// back when the last request that holds it has been answered.
#pragma once

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "country_file.h"
#include "database/files.h"
#include "database/index_search.h"
#include "queries/callbook.h"
#include "zip_points.h"

// The stamps of what a database folder's file names lead to.
constexpr int stamped_files = 2 * database_types + 1;
struct folder_stamps {
    file_stamp files[stamped_files];
};
inline bool operator==(const folder_stamps& a, const folder_stamps& b)
{
    for (int i = 0; i < stamped_files; ++i)
        if (!(a.files[i] == b.files[i]))
            return false;
    return true;
}

struct served_database {
    database_state files;
    std::vector<std::FILE*> streams;   // workers * database_types, worker by worker
    std::string folder;                // the folder on the host
    long records[database_types] = {}; // lines of each data file
    // The records that begin in each block of each data file, counted in
    // the same pass, by which a page far into a long run is found without
    // reading the records before it.
    block_counts blocks[database_types];
    // How fresh the data is: the newest write time of the database's files
    // (0 when none can be read), and the newest licence date field of its
    // records, as stored (YYDDD; empty when no record has one).
    std::time_t written = 0;
    char newest_licence[6] = {};
    // Whether a record is of a Canadian province or territory: its list's
    // licence and source are then told (/v1/health, the page).
    bool holds_canada = false;
    // The zip-point file beside the data files, when there is one, and each
    // worker's own stream on it (none without the file).
    zip_points points;
    std::vector<std::FILE*> zip_streams;
    // The faults that searches of this generation met, each told once on
    // standard error however many requests meet it.
    std::mutex faults_lock;
    std::set<std::string> faults_told;
    // The stamp of each data file as its streams read it when it was
    // loaded: a search that ends in a miss holds its file against it.
    file_stamp data_stamps[database_types];
    // What the folder's names led to when the generation was loaded: the
    // index files, the data files and the zip-point file (none: an empty
    // stamp). A build that swaps the folder, or writes a file anew, makes
    // them differ, and kavd loads the folder again.
    folder_stamps names;
    // Set once a file that this generation reads is seen to have changed
    // under it (written over in place, cut, grown): from then on its
    // searches answer 503 until a new generation is served.
    std::atomic<bool> changed{false};
    // The country file's entities, read with the generation; a file that
    // cannot be read again leaves the previous generation's table here, and
    // countries_note says so (empty when all went well).
    std::shared_ptr<const country_table> countries;
    std::string countries_note;
    bool countries_fatal = false;
};

// What the names of loaded's files lead to now, the links of the folder
// followed afresh; with through_pin, as the load read them (the folder as
// it was resolved when the load began).
folder_stamps stamps_of_names(const served_database& loaded, bool through_pin = false);

// Whether a file that loaded reads changed since it was loaded (not only
// its name led elsewhere): its data files' own stamps are held against
// those it was loaded with.
bool streams_changed(const served_database& loaded);

// Where to find the database: a host folder, else KAVPATH and KAVDRV as kav
// reads them.
struct database_place {
    std::string folder;   // empty: KAVPATH and the drive probe
    // The country file (cty.dat, with its cty.csv beside it); empty: where
    // hamradio-files installs it, which may be missing.
    std::string country_file;
};

struct served_state {
    // Loading and giving back touch the platform's allocator and stream
    // table, which are not made for two threads at once.
    std::mutex loading;
    std::mutex current_lock;
    std::shared_ptr<served_database> current;
    // Generations let go while another was being loaded: a worker never
    // waits for a load, so the loader (or the next give-back) frees them.
    std::mutex retired_lock;
    std::vector<served_database*> retired;
    // A line of kavd's own that could not be written, for the exit status.
    std::atomic<bool> output_lost{false};
};
extern served_state served;

// Loads a generation with streams for workers, writing the location line on
// standard error when announce is set; on failure null, with the fault (kav's
// exit status is fault_status of it). The generation keeps its own copy of
// every key table and has its searches check the data files. Before it is
// handed back it is checked whole: every block's key is the key of the
// record at the block's start, every file holds as many records as the
// callsign file, and no file changed while it was read (a folder swapped
// meanwhile is read again, a few times at most).
std::shared_ptr<served_database> load_served(const database_place& place, int workers,
                                             bool announce, database_fault& fault);

// Tells "kavd: " and text on standard error, the first time a search of
// loaded meets it.
void tell_fault_once(served_database& loaded, const std::string& text);

// The generation that new requests use.
std::shared_ptr<served_database> current_database();
void serve_database(std::shared_ptr<served_database> loaded);
