// kavd: the callbook as an HTTP service. Reads the command line and runs
// the server.
#pragma once

#include "http_server.h"

// Reads the options into options; 0 to run, else the status to end with
// (after a message, or after --help or --version).
int read_options(int argc, char** argv, server_options& options, int* status);

int kavd_main(int argc, char** argv);
