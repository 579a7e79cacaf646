// Command-line options: no callsign begins with "--", so a first argument
// that does is an option of the program itself rather than a command word.
#pragma once

#include <string>

// Takes the options before the command words: --help (or -h) writes the
// usage and --version the version to standard output and end the process
// (status 0); --db DIR names the database's folder as kavd and kavlog take
// it, a host folder (a relative one from the current directory), set in
// folder as its program path (L:\folder); any other "--" word, or a --db
// without its folder, is refused on standard error (status 2). Returns the
// index of the first command word in argv.
int take_options(int argc, char** argv, std::string& folder);
