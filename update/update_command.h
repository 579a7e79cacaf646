// kavupdate's command line: fetches the published licence archives into a
// cache folder and builds the database from them when something is new.
#pragma once

// The exit statuses: a new database was built; nothing was new (the
// database is current); a source failed or a build was refused (the
// database was left as it was); the command line was refused.
constexpr int update_built = 0;
constexpr int update_failed = 1;
constexpr int update_usage = 2;
constexpr int update_nothing_new = 3;

// Runs kavupdate with its arguments (argv[0] is the program name).
int kavupdate_command(int argc, const char* const argv[]);
