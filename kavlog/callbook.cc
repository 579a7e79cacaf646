// The callbook on kav's database: opened through the shared callbook
// module (the loader's messages on standard error, so that a log written
// to standard output stays clean), searched through the one search core,
// and the zip points beside it.
#include "callbook.h"

#include <cstring>

#include "database/faults.h"
#include "database/record.h"
#include "portable.h"
#include "queries/callbook.h"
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
// what was being done and why it failed.
lookup_result tell_fault(callbook& book, const database_fault& fault)
{
    book.fault = "the callbook cannot be read: " + fault_text(fault);
    return lookup_result::failed;
}

search_cursor cursor_of(opened_callbook& db) { return callbook_cursor(db.files, db.line); }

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

lookup_result look_up_call(callbook& book, const std::string& call, callbook_entry& entry)
{
    opened_callbook& db = opened(book);
    entry = {};
    search_cursor cursor = cursor_of(db);
    call_trail trail;
    std::string line;
    lookup_result result = first_record_of_call(call.c_str(), cursor, line, trail);
    if (result == lookup_result::failed)
        return tell_fault(book, cursor.fault);
    if (result == lookup_result::found) {
        if (line.back() == '\n')
            line.pop_back();
        // Only the record of the callsign last looked up (the one asked, or
        // the one its redirects end at) is an answer, never one that its
        // search key's six characters share: K1ABCD is not K1ABC.
        std::string wanted = trail.ended_at ? trail.ended_at : call.c_str();
        upper_case(wanted.data());
        if (without_blanks(line.substr(0, line.find(',')).c_str()) != wanted)
            return lookup_result::not_found;
        entry.found = true;
        entry.line = std::move(line);
        if (trail.redirects > 0)
            entry.replaced_by = trail.to[trail.redirects - 1];
    }
    return result;
}

lookup_result find_point_of(callbook& book, std::string_view zip, zip_point& point)
{
    opened_callbook& db = opened(book);
    if (!db.has_points)
        return lookup_result::not_found;
    point_result found = find_zip_point(db.points, db.points.stream, zip, point);
    if (found == point_result::failed) {
        book.fault = "the zip-point file " + db.points.path + " cannot be read or is damaged";
        return lookup_result::failed;
    }
    return found == point_result::found ? lookup_result::found : lookup_result::not_found;
}

lookup_result holds_country_of(callbook& book, int country)
{
    opened_callbook& db = opened(book);
    int& known = db.holds[country == 1 ? 1 : 0];
    if (known >= 0)
        return known ? lookup_result::found : lookup_result::not_found;
    // 1 when the state has a record, 0 when not, -1 on a fault.
    auto asks = [&](const char* state) {
        state_query query;
        kept_record kept;
        record_sink sink;
        sink.deliver = keep_first;
        sink.context = &kept;
        search_cursor cursor = cursor_of(db);
        search_result result = search_state(state, "*", cursor, sink, query);
        if (result == search_result::fault) {
            tell_fault(book, cursor.fault);
            return -1;
        }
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
    if (found < 0)
        return lookup_result::failed;
    known = found;
    return found ? lookup_result::found : lookup_result::not_found;
}

}  // namespace

int open_callbook(const std::string& folder, callbook& book)
{
    auto* db = new opened_callbook;
    database_fault fault;
    db->files.folder_option = "--db";
    int status = open_callbook_folder(db->files, folder, nullptr, fault);
    if (status != 0) {
        // Told as kav tells it.
        std::fputs(fault_message(fault).c_str(), stderr);
        std::fflush(stderr);
        release_database(db->files);
        delete db;
        return status;
    }
    std::string path = zip_points_path(db->files);
    std::string reason;
    points_file points = open_zip_points(path, db->points, reason);
    if (points == points_file::failed)
        std::fprintf(stderr, "kavlog: %s; no grid squares or locations are filled\n", reason.c_str());
    db->has_points = points == points_file::opened;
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
