// Command-line options: no callsign begins with "--", so a first argument
// that does is an option of the program itself rather than a command word.
#pragma once

// When argument is an option, does what it asks and ends the process:
// --help writes the usage and --version the version to standard output
// (status 0); any other "--" word is refused on standard error (status 2).
// Returns at once for every other argument.
void run_option(const char* argument);
