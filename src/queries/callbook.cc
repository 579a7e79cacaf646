// Callbook: opening a database for kavd and kavlog, their cursors, the
// first record of a callsign, and a fault's text, written once for both.
#include "queries/callbook.h"

#include "database/faults.h"
#include "database/format.h"
#include "database/record.h"
#include "platform/platform.h"
#include "text.h"

int open_callbook_folder(database_state& files, const std::string& folder, std::FILE* announce,
                         database_fault& fault)
{
    char drive = 0;
    const char* directory = nullptr;
    std::string rest;
    if (folder.size() > 2 && folder[1] == ':' && is_letter(folder[0])) {
        // A folder on a drive (D:\callbook, as Windows names it).
        drive = folder[0];
        rest = folder.substr(2);
        while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
            rest.erase(0, 1);
        directory = rest.c_str();
    } else if (!folder.empty()) {
        drive = 'C';
        directory = folder.c_str();
    } else {
        directory = platform.get_env("KAVPATH");
        const char* drive_text = platform.get_env("KAVDRV");
        drive = drive_text ? drive_text[0] : 0;
    }
    return locate_database(files, default_package, type_letters[callsign_type], drive, directory,
                           announce, fault);
}

std::string zip_points_path(const database_state& files)
{
    return std::string(1, files.drive_letter) + ":\\" + files.data_directory + "\\" +
           zip_points_file_name(default_package);
}

search_cursor callbook_cursor(database_state& files, char* line, std::FILE* const* streams,
                              const block_counts* counts)
{
    search_cursor cursor;
    cursor.source = &files;
    cursor.line = line;
    cursor.counts = counts;
    if (streams)
        for (int t = 0; t < database_types; ++t)
            cursor.streams[t] = streams[t];
    return cursor;
}

namespace {

sink_answer keep_first(record_sink& sink, char* line, int)
{
    *static_cast<std::string*>(sink.context) = line;
    return sink_answer::enough;
}

}  // namespace

lookup_result first_record_of_call(const char* text, search_cursor& cursor, std::string& line,
                                   call_trail& trail)
{
    line.clear();
    record_sink sink;
    sink.deliver = keep_first;
    sink.context = &line;
    if (search_call(text, cursor, sink, trail) == search_result::fault)
        return lookup_result::failed;
    if (!line.empty() && is_redirect(line.c_str()))
        line.clear();
    return line.empty() ? lookup_result::not_found : lookup_result::found;
}

std::string fault_text(const database_fault& fault)
{
    std::string text;
    if (!fault.path.empty()) {
        std::string host = host_path(fault.path.c_str());
        text = (host.empty() ? fault.path : host) + ": ";
    }
    return text + fault_reason(fault);
}
