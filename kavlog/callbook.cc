// The callbook on kav's database: loaded through the database layer's
// reporting loader (its messages on standard error, so that a log written
// to standard output stays clean), searched through the one search core
// with a sink that keeps the first record, and the zip points beside it.
#include "callbook.h"

#include <cstring>

#include "database/fatal.h"
#include "database/files.h"
#include "database/index_search.h"
#include "platform/platform.h"
#include "portable.h"
#include "queries/callsign.h"
#include "queries/city_state.h"
#include "text.h"

namespace {

// The states and provinces whose records tell that the database holds a
// country.
constexpr const char* us_states[] = {
    "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID", "IL",
    "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE",
    "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD",
    "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "PR", "VI", "GU", "AS", "MP",
};
constexpr const char* provinces[] = {
    "AB", "BC", "MB", "NB", "NL", "NS", "NT", "NU", "ON", "PE", "QC", "SK", "YT",
};

struct opened_callbook {
    database_state files;
    char line[line_size] = {};
    zip_points points;
    bool has_points = false;
    int holds[2] = {-1, -1};   // the United States, Canada: not yet asked
};

opened_callbook& opened(callbook& book) { return *static_cast<opened_callbook*>(book.context); }

// A fault of the search core in the user's words: the file on the host,
// what was being done and why it failed. -1.
int tell_fault(callbook& book, const database_fault& fault)
{
    std::string text = "the callbook cannot be read: ";
    if (!fault.path.empty()) {
        std::string host = host_path(fault.path.c_str());
        text += (host.empty() ? fault.path : host) + ": ";
    }
    book.fault = text + fault_reason(fault);
    return -1;
}

search_cursor cursor_of(opened_callbook& db)
{
    search_cursor cursor;
    cursor.source = &db.files;
    cursor.line = db.line;
    return cursor;
}

struct kept_record {
    std::string line;
};

sink_answer keep_first(record_sink& sink, char* line, int)
{
    auto& kept = *static_cast<kept_record*>(sink.context);
    kept.line = line;
    if (!kept.line.empty() && kept.line.back() == '\n')
        kept.line.pop_back();
    return sink_answer::enough;
}

int look_up_call(callbook& book, const std::string& call, callbook_entry& entry)
{
    opened_callbook& db = opened(book);
    entry = {};
    kept_record kept;
    record_sink sink;
    sink.deliver = keep_first;
    sink.context = &kept;
    search_cursor cursor = cursor_of(db);
    call_trail trail;
    search_result result = search_call(call.c_str(), cursor, sink, trail);
    if (result == search_result::fault)
        return tell_fault(book, cursor.fault);
    if (result == search_result::done && !kept.line.empty()) {
        entry.found = true;
        entry.line = std::move(kept.line);
        if (trail.redirects > 0)
            entry.replaced_by = trail.to[trail.redirects - 1];
    }
    return 0;
}

int find_point_of(callbook& book, std::string_view zip, zip_point& point)
{
    opened_callbook& db = opened(book);
    if (!db.has_points)
        return 1;
    int found = find_zip_point(db.points, db.points.stream, zip, point);
    if (found < 0) {
        book.fault = "the zip-point file " + db.points.path + " cannot be read or is damaged";
        return -1;
    }
    return found;
}

int holds_country_of(callbook& book, int country)
{
    opened_callbook& db = opened(book);
    int& known = db.holds[country == 1 ? 1 : 0];
    if (known >= 0)
        return known;
    // 1 when the state has a record, 0 when not, -1 on a fault.
    auto asks = [&](const char* state) {
        state_query query;
        set_state_query(query, state, "*");
        kept_record kept;
        record_sink sink;
        sink.deliver = keep_first;
        sink.context = &kept;
        search_cursor cursor = cursor_of(db);
        search_result result = run_search(query.request, cursor, sink);
        if (result == search_result::fault)
            return tell_fault(book, cursor.fault);
        return result == search_result::done && !kept.line.empty() ? 1 : 0;
    };
    auto any_of = [&](const char* const* states, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (int found = asks(states[i]))
                return found;
        return 0;
    };
    int found = country == 1 ? any_of(provinces, std::size(provinces))
                             : any_of(us_states, std::size(us_states));
    if (found >= 0)
        known = found;
    return found;
}

}  // namespace

int open_callbook(const std::string& folder, callbook& book)
{
    auto* db = new opened_callbook;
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
    database_fault fault;
    db->files.folder_option = "--db";
    int status = locate_database(db->files, default_package, type_letters[callsign_type], drive,
                                 directory, nullptr, fault);
    if (status != 0) {
        // Told as kav tells it.
        std::fputs(fault_message(fault).c_str(), stderr);
        std::fflush(stderr);
        release_database(db->files);
        delete db;
        return status;
    }
    std::string path = std::string(1, db->files.drive_letter) + ":\\" + db->files.data_directory +
                       "\\" + default_package + zip_points_suffix;
    std::string reason;
    int points = open_zip_points(path, db->points, reason);
    if (points < 0)
        std::fprintf(stderr, "kavlog: %s; no grid squares or locations are filled\n", reason.c_str());
    db->has_points = points == 0;
    book.context = db;
    book.look_up = look_up_call;
    book.find_point = find_point_of;
    book.holds_country = holds_country_of;
    return 0;
}

void close_callbook(callbook& book)
{
    if (!book.context)
        return;
    opened_callbook& db = opened(book);
    close_zip_points(db.points);
    release_database(db.files);
    delete &db;
    book.context = nullptr;
}
