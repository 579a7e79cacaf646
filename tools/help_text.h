// kavbuild's help text: usage, options, record lines, the licence imports
// and the exit status, as --help writes it to standard output.
#pragma once

extern const char kavbuild_help[];
