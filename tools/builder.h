// The database compiler: checks callbook record lines, sorts them once for
// each of the four data files and writes every data file with its index of
// fixed-width keys, one key per block of bytes_per_key bytes.
#pragma once

#include <string>

#include "index_writer.h"
#include "records.h"
#include "sorting.h"
#include "swap.h"

// Writes the eight files (and the zip-point file when there is one) under
// temporary names and renames them at the end.
// 0, or -1 with the reason and no file left behind.
int write_database(const record_set& set, const build_options& options, std::string& reason);
