// Start-up and the prompt loop: the program's entry, the start-up file
// replay, the run mode chosen from the command-line words, and the loop that
// reads, dispatches and reports one command line at a time.
#include "shell/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "database/files.h"
#include "output/fault_report.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "shell/options.h"

shell_state shell;

namespace {

constexpr const char* prompt = "KAV! [? for help] -> ";

// The directory part of a path built from KAVPATH: empty when it is unset.
std::string env_directory() { return shell.env_path != nullptr ? shell.env_path : ""; }

// Runs kav.ini, from the KAVPATH directory or else the current one (and,
// for the database installed with kav, its folder last), line by line as if
// typed, with pausing off and the menu never quiet. A Q or X in it ends the
// program here.
void replay_startup_file()
{
    std::string path = env_directory() + '\\' + "kav.ini";
    std::FILE* startup_file = platform.open_stream(path.c_str(), "r");
    if (startup_file == nullptr)
        startup_file = platform.open_stream("kav.ini", "r");
    std::string installed = installed_database_folder();
    if (startup_file == nullptr && !installed.empty())
        startup_file = platform.open_stream((installed + "\\kav.ini").c_str(), "r");
    if (startup_file == nullptr)
        return;

    output.pause_on = 0;
    for (;;) {
        std::memset(shell.command_line, 0, command_line_size);
        if (read_text_line(startup_file, shell.command_line, command_line_size) < 0)
            break;   // end of file, or a read error
        if (char* newline = std::strchr(shell.command_line, '\n'))
            *newline = 0;
        if (shell.command_line[0] == 0)
            continue;
        int count = split_line(shell.command_line, shell.words, word_slots);
        if (count < 1)
            continue;
        if (dispatch_words(shell.words, count, &shell.query_status, shell.env_path, 0) != 0) {
            platform.close_stream(startup_file);
            end_process(0);
        }
    }
    platform.close_stream(startup_file);
    output.pause_on = 1;
}

// Places the program's arguments in the word list, each whole, up to a "-"
// (which selects reading standard input) or 127 words. Returns the count.
int take_arguments(int argc, char** argv, int first_word)
{
    for (char*& slot : shell.words.slot)
        slot = nullptr;
    int count = 0;
    for (int i = first_word; i < argc && count < word_slots - 1; ++i) {
        if (std::strcmp(argv[i], "-") == 0) {
            shell.standard_input = 1;
            break;
        }
        shell.words.slot[count++] = argv[i];
    }
    output.pause_on = 0;
    shell.one_shot = shell.standard_input == 0;
    return count;
}

void report_records()
{
    long found = output.records_found;
    if (shell.query_status < 0)
        std::printf("\nSearch stopped after %ld records.\n", found);
    else
        std::printf("\n%ld Records found.\n", found);
}

// Reads a command line from standard input into the command line buffer;
// returns its number of words (0 for an empty or blank line).
int read_command_line(bool interactive)
{
    std::memset(shell.command_line, 0, command_line_size);
    if (interactive) {
        std::fputs(prompt, stdout);
        check_screen();
    }
    if (platform.read_input(shell.command_line, command_line_size) == nullptr)
        shell.command_line[0] = 0;
    std::size_t length = std::strlen(shell.command_line);
    if (length > 0 && shell.command_line[length - 1] == '\n')
        shell.command_line[length - 1] = 0;
    if (shell.command_line[0] == 0)
        return 0;
    if (interactive)
        std::fputs("\n", stdout);
    return split_line(shell.command_line, shell.words, word_slots);
}

void run_prompt_loop(int argument_count)
{
    if (platform.input_ended())
        return;
    bool interactive = shell.one_shot == 0 && shell.standard_input == 0;
    for (;;) {
        output.records_found = 0;
        if (shell.one_shot != 0) {
            dispatch_words(shell.words, argument_count, &shell.query_status, shell.env_path, 1);
            end_process(0);
        }
        int quit = 0;
        int count = read_command_line(interactive);
        if (count > 0) {
            quit = dispatch_words(shell.words, count, &shell.query_status, shell.env_path, 0);
            // Reported before the quit test: "w1aw q" still tells its total.
            if (interactive && output.records_found != 0)
                report_records();
            check_screen();
        }
        if (quit != 0 || platform.input_ended())
            return;
    }
}

}  // namespace

void print_banner() { std::fputs("\nKAV! Command Processor Version " KAV_VERSION "\n\n", stdout); }

int kav_main(int argc, char** argv)
{
    open_standard_handles();
    // However the run ends, lost output makes it end with status 1.
    platform.settle_exit = settle_output;
    shell = {};
    database.verbose = 0;
    // A command needs one table, most often only the callsign one: each
    // table is mapped when a search first needs it.
    database.map_when_searched = 1;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int first_word = take_options(argc, argv, shell.named_folder);
    if (first_word >= argc) {
        print_banner();
        check_screen();
    }

    shell.env_path = platform.get_env("KAVPATH");
    const char* drive = platform.get_env("KAVDRV");
    shell.drive_letter = drive != nullptr ? drive[0] : 0;
    // The folder --db names is the database's on its drive alone, and the
    // folder of the help and start-up files, as KAVPATH's would be.
    const char* directory = shell.env_path;
    if (!shell.named_folder.empty()) {
        shell.drive_letter = shell.named_folder[0];
        directory = shell.named_folder.c_str() + 3;
        shell.env_path = shell.named_folder.c_str();
    }
    database_fault fault;
    if (locate_database(database, default_package, type_letters[callsign_type], shell.drive_letter,
                        directory, stdout, fault) != 0)
        end_with_fault(fault);
    check_screen();

    replay_startup_file();
    int argument_count = 0;
    if (first_word < argc)
        argument_count = take_arguments(argc, argv, first_word);
    run_prompt_loop(argument_count);
    end_process(0);
}
