// kavlog: fills in and checks an ADIF log from the callbook, offline.
//   kavlog fill LOG.adi [-o OUT.adi] [--overwrite NAME,...] [--db DIR] [--country-file FILE]
//   kavlog check LOG.adi [--db DIR] [--country-file FILE]
#pragma once

#include <string>

#include "fill.h"

struct kavlog_options {
    std::string command;       // fill or check
    std::string log;           // the log's host path; "-" standard input
    std::string out;           // fill's -o; empty: standard output
    std::string folder;        // --db: the database folder; empty: KAVPATH and the drives
    std::string country_file;  // --country-file; empty: where Debian's hamradio-files puts it
    fill_settings fill;
    const country_table* countries = nullptr;   // the country file read, for check
};

// Reads the command line into options: 0 to run, else 1 with the status to
// end with in *status (after a message, or after --help or --version).
int read_kavlog_options(int argc, char** argv, kavlog_options& options, int* status);

int kavlog_main(int argc, char** argv);
