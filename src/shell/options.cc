// Command-line options: --help (or -h), --version and --db DIR, and the
// one-line refusal of any other word that begins with "--". No callsign
// begins with a dash, so -h is no lookup.
#include "shell/options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

#ifndef KAV_VERSION
#error "KAV_VERSION is set by the build from the project's version"
#endif

namespace {

constexpr const char* usage_text =
    "Usage: kav                 interactive: commands typed at the prompt\n"
    "       kav WORD...         one-shot: the words run as one command line, then kav ends\n"
    "       kav -               commands read from standard input, one a line, no prompt\n"
    "       kav --db DIR ...    the same, on the database in the folder DIR\n"
    "       kav -h | --help | --version\n"
    "\n"
    "Commands (any case; a command takes the words after it and asks for the rest):\n"
    "  CALLSIGN          look up a callsign (W1AW), a call area and suffix (1AW),\n"
    "                    or every callsign with a suffix (AW)\n"
    "  N LAST [FIRST]    name search; FIRST is a prefix, * for every first name\n"
    "  S STATE [CITY]    state and city search (C does the same); * for every city,\n"
    "                    SAN* for a prefix, \"SAINT LOUIS\" in quotes\n"
    "  Z ZIP             zip code search\n"
    "  M [ITEM [VALUE]]  output setup: printer, file, screen, layout, pausing, page size\n"
    "  H, ? or HELP      help\n"
    "  Q or X            quit\n"
    "\n"
    "Environment:\n"
    "  KAVPATH        directory of the database, kavhelp.txt and kav.ini\n"
    "  KAVDRV         the one drive letter to search (default: C to Z in turn)\n"
    "  KAV_DRIVE_<L>  host directory that is drive L (default: / for C, /mnt/<l> else)\n"
    "  KAVPRN         file or device for the printer (default: a pipe to lpr)\n"
    "\n"
    "The database is looked for as <drive>:\\<KAVPATH>\\callbkc.idx (with KAVPATH\n"
    "unset, \\callbk\\callbkc.idx) on the drive KAVDRV names, or on C to Z in turn,\n"
    "and with KAVPATH and KAVDRV unset, last in the data folder installed with\n"
    "kav, whose kavhelp.txt serves a database folder that has none.\n"
    "kav.ini runs first as if typed. See kav(1).\n";

[[noreturn]] void refuse(const std::string& message)
{
    std::fprintf(stderr, "kav: %s (kav --help lists the options)\n", message.c_str());
    std::fflush(stderr);
    end_process(2);
}

}  // namespace

int take_options(int argc, char** argv, std::string& folder)
{
    int next = 1;
    while (next < argc) {
        const char* argument = argv[next];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(usage_text, stdout);
            end_process(0);
        }
        if (std::strncmp(argument, "--", 2) != 0)
            break;
        if (std::strcmp(argument, "--version") == 0) {
            std::fputs("kav " KAV_VERSION "\n", stdout);
            end_process(0);
        }
        if (std::strcmp(argument, "--db") != 0)
            refuse(std::string("unknown option '") + argument + "'");
        if (next + 1 >= argc)
            refuse("option '--db' needs a folder");
        const char* value = argv[next + 1];
        if (!*value)
            refuse("the database folder is empty");
        folder = program_path_of_folder(value);
        if (folder.empty())
            refuse(std::string("the folder '") + value + "' lies on no drive");
        next += 2;
    }
    return next;
}
