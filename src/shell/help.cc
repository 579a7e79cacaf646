// Help display: the help file a page of 22 lines at a time, or a built-in
// summary when no help file is found. A line that begins with a form feed
// ends a page early and is not shown.
#include "shell/help.h"

#include <cstdio>
#include <string>

#include "database/files.h"
#include "output/fault_report.h"
#include "platform/platform.h"
#include "queries/city_state.h"
#include "text.h"

namespace {

constexpr int help_line_size = 256;     // a longer line arrives as several pieces
constexpr int help_answer_size = 256;
constexpr char form_feed = '\f';

constexpr const char* built_in_text[] = {
    "At the main KAV! prompt, the following commands are valid:\n\n",
    "     <callsign> Looks up the callsign\n",
    "     N .........Searches the Name database.\n",
    "     S..........Searches the City/State database.\n",
    "     Z..........Searches the Zip Code database.\n",
    "     M..........Takes you to the setup menu (printing, files, etc.).\n",
    "     H or ?.....Gets you this help.\n",
    "     Q..........Exits the program.\n\n",
    "Most commands can take immediate arguments.  For example, to look\n",
    "  up John Smith, you can type 'n smith john' at the prompt.  If you\n",
    "  want to find all the Smiths, you can use '*' for the first name.\n",
    "  The '*' is also good for the 'city' part of the 'S' command.  For\n",
    "  example, to locate all hams in Nevada, you can type 's nv *'.  If\n",
    "  you just want Reno, NV, then type 's nv reno'.\n",
    "You can put multiple callsigns on one line to look them all up.  The\n",
    "  program does callsign suffix matching so entering 'ABC' gives you\n",
    "  all the callsigns ending with the letters ABC like W1ABC, W2ABC, etc.\n",
    "\nGood hunting, and 73!\n",
};

void show_built_in(const std::string& tried)
{
    std::printf("The file %s was not found, so here are the basics:\n\n", tried.c_str());
    for (const char* line : built_in_text)
        std::fputs(line, stdout);
}

// The pause between pages. Returns 1 when the user asked to leave help;
// the end of input ends the program.
int pause_page(std::FILE* help_file)
{
    std::fputs("Press ENTER to continue, or Q to quit help -> ", stdout);
    char answer[help_answer_size] = {};
    if (platform.read_input(answer, help_answer_size) == nullptr) {
        platform.close_stream(help_file);
        end_process(2);
    }
    if (upper_char(answer[0]) == 'Q')
        return 1;
    std::fputs("\r", stdout);
    return 0;
}

// After the help of a database that holds Canadian records, the licence
// and source that the Canadian list's terms ask to be told.
void tell_canadian_source()
{
    if (!database.data_directory)
        return;   // no database located: nothing of its records to tell
    search_cursor cursor = shared_cursor();
    search_result result = find_canadian_record(cursor);
    database.current = cursor.current;
    if (result == search_result::fault)
        end_with_fault(cursor.fault);
    if (result == search_result::done)
        std::printf("\n%s\n%s\n", canadian_licence, canadian_source);
}

}  // namespace

void show_help(const char* env_path)
{
    std::string path = std::string(env_path != nullptr ? env_path : "") + '\\' + "kavhelp.txt";
    std::FILE* help_file = platform.open_stream(path.c_str(), "r");
    if (help_file == nullptr)
        help_file = platform.open_stream("kavhelp.txt", "r");
    // The help file installed with kav serves every database whose folder
    // has none of its own.
    std::string installed = installed_data_folder();
    if (help_file == nullptr && !installed.empty())
        help_file = platform.open_stream((installed + "\\kavhelp.txt").c_str(), "r");
    if (help_file == nullptr) {
        show_built_in(path);
        tell_canadian_source();
        return;
    }

    char line[help_line_size];
    int lines = 0;   // pieces read since the start or the last pause
    for (;;) {
        int length = read_text_line(help_file, line, help_line_size);
        if (length <= 0)
            break;   // end of file, or a read error: the display just ends
        bool page_break = line[0] == form_feed;
        if (!page_break)
            std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
        ++lines;
        if (page_break || lines == help_page_lines) {
            if (pause_page(help_file) != 0)
                break;
            lines = 0;
        }
    }
    platform.close_stream(help_file);
    tell_canadian_source();
}
