// Served database: one loaded generation of the callbook that kavd answers
// from. Its key tables and paths are only read while it is served; each
// worker has its own data streams on it, so that no two searches share a
// stream position. A reload makes a new generation; the old one is given
// back when the last request that holds it has been answered.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/files.h"
#include "zip_points.h"

struct served_database {
    database_state files;
    std::vector<std::FILE*> streams;   // workers * database_types, worker by worker
    std::string folder;                // the folder on the host
    long records[database_types] = {}; // lines of each data file
    // The zip-point file beside the data files, when there is one, and each
    // worker's own stream on it (none without the file).
    zip_points points;
    std::vector<std::FILE*> zip_streams;
};

// Where to find the database: a host folder, else KAVPATH and KAVDRV as kav
// reads them.
struct database_place {
    std::string folder;   // empty: KAVPATH and the drive probe
};

struct served_state {
    // Loading and giving back touch the platform's allocator and stream
    // table, which are not made for two threads at once.
    std::mutex loading;
    std::mutex current_lock;
    std::shared_ptr<served_database> current;
};
extern served_state served;

// Loads a generation with streams for workers, writing the loader's own
// messages on standard error; on failure null, with kav's exit status in
// *status.
std::shared_ptr<served_database> load_served(const database_place& place, int workers,
                                             int* status);

// The generation that new requests use.
std::shared_ptr<served_database> current_database();
void serve_database(std::shared_ptr<served_database> loaded);
