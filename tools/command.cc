// kavbuild's command line: reads every input once, checks every line before
// anything is written, and hands the records to the compiler.
#include "command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "gazetteer.h"
#include "ised.h"
#include "jobs.h"
#include "plain_text.h"
#include "platform/platform.h"
#include "progress.h"
#include "text.h"
#include "text_lines.h"
#include "uls.h"

const char kavbuild_help[] =
    "Usage: kavbuild -o DIR [--bytes-per-key N] [--crlf] [--package NAME]\n"
    "                [--zip-points FILE] [--keep-case] [--no-wait] FILE...\n"
    "       kavbuild [--uls SOURCE [--uls-update SOURCE]...] [--ised SOURCE]\n"
    "                -o DIR [--bytes-per-key N] [--crlf] [--package NAME]\n"
    "                [--zip-points FILE] [--no-wait]\n"
    "\n"
    "Compiles callbook records into the eight database files of kav, written\n"
    "into DIR: NAMEc.dat sorted by callsign, NAMEn.dat by last and first name,\n"
    "NAMEs.dat by state and city, NAMEz.dat by zip code, each with its index\n"
    "NAMEc.idx ... NAMEz.idx. NAME is callbk unless --package says otherwise.\n"
    "\n"
    "Options:\n"
    "  -o DIR               the output folder (see Rebuilding below)\n"
    "  --bytes-per-key N    bytes of a data file covered by one index key,\n"
    "                       1 to 9999999 (default 4096); smaller blocks make\n"
    "                       larger indexes and shorter reads per search\n"
    "  --crlf               end the data lines with CR LF instead of LF\n"
    "  --no-wait            end at once (status 1) when another kavbuild is\n"
    "                       building DIR, instead of waiting for it\n"
    "  --package NAME       base name of the eight files (default callbk), 1 to 32\n"
    "                       letters, digits, '_' or '-'\n"
    "  --keep-case          keep the letters of record lines as written instead\n"
    "                       of upper-casing them\n"
    "  --uls SOURCE         compile the US amateur licence files of SOURCE, a\n"
    "                       folder or the zip archive as published, instead of\n"
    "                       record lines (see below)\n"
    "  --uls-update SOURCE  apply a daily update (folder or zip archive) after\n"
    "                       the full files; repeat it for each day, oldest first\n"
    "  --ised SOURCE        compile the Canadian amateur certificates: the\n"
    "                       amateur_delim.zip as published, amateur_delim.txt\n"
    "                       itself or a folder holding it; alone or beside --uls\n"
    "  --zip-points FILE    also write NAMEzip.txt, the approximate point of\n"
    "                       each zip code, from the zip code gazetteer FILE\n"
    "                       (see below); kavd reads it, kav does not\n"
    "  -h, --help           show this text\n"
    "  --version            show the version of kavbuild\n"
    "\n"
    "Input: each FILE in turn (- reads standard input), one record a line.\n"
    "Lines may end in LF or CR LF; empty lines and lines that begin with #\n"
    "are skipped. A record has at most 15 fields separated by commas; fields\n"
    "missing at its end are empty:\n"
    "   0 callsign        5 birth date      10 state (empty or two characters)\n"
    "   1 last name       6 licence date    11 zip code\n"
    "   2 name suffix     7 (not shown)     12 licence class\n"
    "   3 first name      8 street          13 previous callsign\n"
    "   4 middle initial  9 city            14 previous class\n"
    "A comma inside a field is written as a semicolon. Dates are two digits of\n"
    "year and the day of the year (95032 is 1 February 1995). The callsign is\n"
    "written plainly (W1ABC, KA1XYZ) or in its six-character stored form\n"
    "(W 1ABC): a prefix of 1 or 2 letters, a digit, a suffix of 1 to 3\n"
    "letters; it is stored in that form. kav upper-cases what the user types,\n"
    "so letters are upper-cased (unless --keep-case). A line that is valid\n"
    "UTF-8 has its accented letters written as plain ASCII letters (MUNOZ for\n"
    "Munoz with a tilde) and its other characters beyond ASCII as blanks; the\n"
    "8-bit bytes of a line that is not UTF-8 are kept as they stand. A last\n"
    "name longer than 31 characters or a city longer than 99 (what a search\n"
    "reaches) gets a warning with its file and line; the build goes on.\n"
    "\n"
    "A line of two fields whose second holds a digit, OLD,NEW, is a redirect\n"
    "record: a lookup of the callsign OLD shows the records of NEW instead.\n"
    "NEW is a callsign as a user types it (letters, digits, /). Redirect\n"
    "records go into the callsign file only.\n"
    "\n"
    "Each data file is sorted by its key, records with equal keys in input\n"
    "order: the callsign file by suffix, digit and prefix; the name file by\n"
    "last name, then first name; the state file by state, then city; the zip\n"
    "file by zip code. Index key i is the key of the record in which byte\n"
    "offset i * N of the data file falls (line ends counted as written): the\n"
    "callsign in stored form, the first 16 characters of the last name, the\n"
    "state and the first 6 characters of the city, the first 5 of the zip\n"
    "code, padded with NUL bytes.\n"
    "\n"
    "A line that kav could not read is refused with its file, line number and\n"
    "reason: a callsign that does not fit the stored form, more than 15\n"
    "fields, a field of more than 127 characters, a line of more than 254\n"
    "characters as written, a state that is neither empty nor two\n"
    "characters, a control character, a redirect record of 20 characters or\n"
    "more with its line feed (it would read as a normal record). So are an\n"
    "input without records and a data file too large for its index header.\n"
    "Then nothing is written and the exit status is 1.\n"
    "\n"
    "US licence files (--uls): the public access files of the US amateur\n"
    "licences, the weekly l_amat.zip of all licences or a daily l_am_DAY.zip of\n"
    "changes, as downloaded or unzipped into a folder: HD.dat, EN.dat and\n"
    "AM.dat (their names in any case) are read straight from the archive,\n"
    "never unpacked to disc. Every active amateur licence of HD.dat (status\n"
    "A, service HA or HV) is joined with its licensee (EN.dat, entity type L)\n"
    "and its amateur line (AM.dat) by the unique system identifier and becomes\n"
    "one record. Each update is applied in the order given: for every record\n"
    "type and identifier that it holds, its lines replace all earlier lines\n"
    "of that type for that identifier, and the other types are kept; within\n"
    "one file, the later line of an identifier wins. Every previous callsign\n"
    "that no active licence holds now becomes a redirect to the newest\n"
    "licence that names it. A line that does not begin with its file's type\n"
    "continues the record before it; fields appended to a layout change\n"
    "nothing. A field is placed only where its place is certain, by what the\n"
    "fields of fixed form hold: a stray | in a text is mended where it can be\n"
    "placed without doubt, else the licence is written without the fields in\n"
    "doubt. Text is written in\n"
    "plain ASCII capitals (UTF-8, else Latin-1), nine-digit zip codes as\n"
    "12345-6789. A summary on standard error gives the records written, what\n"
    "each update added, changed and removed, and the lines skipped by reason.\n"
    "See kavbuild(1) for the columns read.\n"
    "\n"
    "Canadian certificates (--ised): amateur_delim.txt, published by Innovation,\n"
    "Science and Economic Development Canada in amateur_delim.zip: a header line\n"
    "naming the 18 fields, then one certificate a line, fields separated by ;.\n"
    "A list whose header is not the published one, or whose last line has no\n"
    "line end (a cut file), is refused; a line with another number of fields,\n"
    "or a callsign that does not fit, is skipped and named in the summary.\n"
    "Each certificate becomes one record: names and address in plain ASCII\n"
    "capitals, the province in the state field, the postal code as K1A 0B1,\n"
    "and a class letter for the qualifications (no Morse, 5 wpm, 12 wpm):\n"
    "Basic B C F, Basic with Honours H I J, Advanced D K L, Morse alone M O.\n"
    "A club has its name in the last-name place, its own address where it\n"
    "has one, and its trustee's name in field 7. See kavbuild(1).\n"
    "\n"
    "Zip points (--zip-points): the zip code tabulation area gazetteer of the\n"
    "US Census (for example 2020_Gaz_zcta_national.txt, unzipped), a text of\n"
    "tab-separated columns with a header line naming them. The columns GEOID\n"
    "(the five-digit zip code), INTPTLAT and INTPTLONG (the latitude and\n"
    "longitude of a point inside the area, in degrees) are found by their\n"
    "names in any order; other columns are ignored. Lines may end in LF or\n"
    "CR LF; empty lines are skipped. A line with too few fields, a zip code\n"
    "that is not five digits or comes twice, or a latitude or longitude that\n"
    "is no number of degrees is refused with its file, line number and\n"
    "reason, and nothing is written. The point is one for the whole zip code,\n"
    "so a station's location from it is approximate.\n"
    "\n"
    "Rebuilding: when DIR does not exist, kavbuild makes it a symbolic link to\n"
    "a folder DIR.kavbuild-1 beside it. Each later build writes a new folder\n"
    "DIR.kavbuild-N, carries the other files of the old one over (kav.ini,\n"
    "kavhelp.txt) and re-points the link with one rename, so that a kav\n"
    "starting meanwhile reads the whole old database or the whole new one. The\n"
    "folder left is removed at the next build. A DIR that is a real folder is\n"
    "written in place: its files are renamed one by one when all are complete.\n"
    "A build locks DIR until it ends (a real folder itself, else the file\n"
    ".DIR.kavbuild-lock beside it); a second build of DIR waits for the first\n"
    "to end, or ends with --no-wait. The system lets go of the lock however\n"
    "kavbuild ends.\n"
    "A missing or damaged input, or an output folder that cannot be written,\n"
    "is an error (status 1) and leaves the database as it was.\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed.\n";

namespace {

constexpr std::size_t read_chunk = 1 << 16;
constexpr char standard_input_name[] = "standard input";

void print_error(const std::string& message)
{
    std::fprintf(stderr, "kavbuild: %s\n", message.c_str());
}

int usage_error(const std::string& message)
{
    print_error(message);
    std::fprintf(stderr, "%s", "Try 'kavbuild --help'.\n");
    return 1;
}

// The locks a build holds on its output folder until it ends.
struct output_locks {
    lock_handle handles[2] = {no_lock, no_lock};
    ~output_locks()
    {
        for (lock_handle handle : handles)
            unlock_file(handle);
    }
};

// Takes the lock of one file: 0, or 1 when the build cannot go on (the
// message is written).
int take_lock(const std::string& path, const std::string& directory, bool wait, lock_handle& handle)
{
    int r = lock_file(path.c_str(), false, handle);
    if (r == 1 && !wait) {
        print_error(directory + " is being built by another kavbuild; not waiting (--no-wait)");
        return 1;
    }
    if (r == 1) {
        print_error("waiting for another kavbuild to finish its build of " + directory);
        r = lock_file(path.c_str(), true, handle);
    }
    if (r != 0) {
        print_error("cannot lock " + path + ": " + error_text(last_error()));
        return 1;
    }
    return 0;
}

// Locks the output folder for the whole build; a build of the same folder
// under way in another kavbuild is waited for, or with --no-wait ends this
// one. 0, or 1 when the build cannot go on (the message is written).
int lock_output(const std::string& directory, bool wait, output_locks& locks)
{
    namespace fs = std::filesystem;
    std::string path = output_lock_path(directory);
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error) {
        print_error("cannot make the folder " + directory + ": " + error.message());
        return 1;
    }
    if (take_lock(path, directory, wait, locks.handles[0]) != 0)
        return 1;
    // The build waited for may have made the folder a real one (a host
    // without links renames a first build's folder into its place); its
    // next builds lock it from inside.
    std::string now = output_lock_path(directory);
    if (now != path && take_lock(now, directory, wait, locks.handles[1]) != 0)
        return 1;
    return 0;
}

// A number option: 0 and the value, or -1 when it is not a plain decimal
// number from 1 to 9999999.
int parse_count(const char* text, int& value)
{
    long n = 0;
    if (!*text)
        return -1;
    for (const char* p = text; *p; ++p) {
        if (!is_digit(*p))
            return -1;
        n = n * 10 + (*p - '0');
        if (n > max_header_number)
            return -1;
    }
    if (n < 1)
        return -1;
    value = static_cast<int>(n);
    return 0;
}

// The licence-file and certificate imports, one or both into one set: the
// output folder is checked first, since the read takes a while, and the
// short Canadian list is read before the US files, so that a bad one is
// refused at once.
int run_imports(const std::string& uls_source, const std::vector<std::string>& updates,
                const std::string& ised_source, build_options& options)
{
    std::string reason;
    if (check_output_folder(options.directory, reason) != 0) {
        print_error(reason);
        return 1;
    }
    progress_line progress = terminal_progress();
    options.progress = &progress;
    record_set set;
    ised_counts certificates;
    if (!ised_source.empty()) {
        if (read_ised(ised_source, set, certificates, reason) != 0) {
            print_error(reason);
            return 1;
        }
        if (set.records.empty()) {
            print_error("no certificates in " + certificates.shown);
            return 1;
        }
    }
    uls_counts counts;
    if (!uls_source.empty()) {
        std::size_t before = set.records.size();
        int r = read_uls(uls_source, updates, set, counts, &progress, reason);
        clear_progress(progress);
        for (const std::string& warning : counts.warnings)
            print_error("warning: " + warning);
        if (r != 0) {
            print_error(reason);
            return 1;
        }
        if (set.records.size() == before) {
            print_error("no active licences in " + uls_source);
            return 1;
        }
    }
    int r = write_database(set, options, reason);
    clear_progress(progress);
    if (r != 0) {
        print_error(reason);
        return 1;
    }
    if (!uls_source.empty())
        std::fputs(uls_summary(counts, options.package).c_str(), stderr);
    if (!ised_source.empty())
        std::fputs(ised_summary(certificates, options.package).c_str(), stderr);
    if (!uls_source.empty() && !ised_source.empty())
        std::fprintf(stderr, "Records written in all: %zu to %s, %ld each to %s, %s and %s\n",
                     set.records.size(), data_file_name(options.package, callsign_type).c_str(),
                     static_cast<long>(set.records.size()) - set.redirects,
                     data_file_name(options.package, name_type).c_str(),
                     data_file_name(options.package, state_type).c_str(),
                     data_file_name(options.package, zip_type).c_str());
    return 0;
}

// Reads the gazetteer into the zip-point file's text: 0, or 1 when it is
// refused (the message is written).
int read_zip_points(const std::string& name, build_options& options)
{
    std::string text;
    std::string reason;
    std::vector<zip_point> points;
    if (read_input_file(name, text, reason) != 0 ||
        read_gazetteer(name == "-" ? standard_input_name : name, text, points, reason) != 0) {
        print_error(reason);
        return 1;
    }
    options.zip_points = zip_points_text(points);
    return 0;
}

// Inputs larger than this are checked in pieces, one thread each.
constexpr std::size_t piece_threshold = std::size_t{4} << 20;
constexpr unsigned most_pieces = 8;

// A run of whole input lines and the records checked from it.
struct input_piece {
    std::string_view text;
    long lines = 0;                       // line feeds in text
    record_set set;
    std::vector<std::uint32_t> line_of;   // the piece's line number of each record
    long refused_line = 0;                // 0, or the piece's line number of the refused line
    std::string reason;
    // Fields longer than a search reaches: the piece's line number and what.
    std::vector<std::pair<long, std::string>> warnings;
};

std::vector<input_piece> cut_into_pieces(std::string_view text)
{
    unsigned count = 1;
    if (text.size() > piece_threshold)
        count = std::clamp(std::thread::hardware_concurrency(), 1u, most_pieces);
    std::vector<input_piece> pieces;
    std::size_t begin = 0;
    for (unsigned k = 1; k <= count && begin < text.size(); ++k) {
        std::size_t end = text.size();
        if (k < count) {
            std::size_t cut = text.find('\n', std::max(begin, text.size() / count * k));
            end = cut == std::string_view::npos ? text.size() : cut + 1;
        }
        input_piece piece;
        piece.text = text.substr(begin, end - begin);
        pieces.push_back(std::move(piece));
        begin = end;
    }
    if (pieces.empty())
        pieces.emplace_back();
    return pieces;
}

// Checks the lines of a piece into its own records, up to the first line
// refused.
void check_piece(input_piece& piece, bool keep_case)
{
    std::string_view rest = piece.text;
    piece.lines = static_cast<long>(std::count(rest.begin(), rest.end(), '\n'));
    piece.set.text.reserve(rest.size() + rest.size() / 8);
    long number = 0;
    while (!rest.empty()) {
        ++number;
        std::string_view line = take_line(rest);
        if (line.empty() || line.front() == '#')
            continue;
        if (add_record_line(piece.set, plain_record_line(line, keep_case), piece.reason) != 0) {
            piece.refused_line = number;
            return;
        }
        piece.line_of.push_back(static_cast<std::uint32_t>(number));
        const record_set& set = piece.set;
        const built_record& record = set.records.back();
        if (record.redirect)
            continue;
        std::size_t last = record_field_text(set, record, last_name).size();
        std::size_t place = record_field_text(set, record, city).size();
        if (last > name_search_reach)
            piece.warnings.emplace_back(number, "field 1 (last name) is " + std::to_string(last) +
                                                    " characters long; a name search reaches its first " +
                                                    std::to_string(name_search_reach));
        if (place > city_search_reach)
            piece.warnings.emplace_back(number, "field 9 (city) is " + std::to_string(place) +
                                                    " characters long; a city search reaches its first " +
                                                    std::to_string(city_search_reach));
    }
}

// Appends the records of a piece to the set. The one check that depends on
// the records before, the reach of an index, is made here for the whole
// set: 0, or the piece's line number of the record that passes it.
long join_piece(record_set& set, const input_piece& piece, std::string& reason)
{
    std::size_t base = set.text.size();
    std::size_t text = base;
    for (std::size_t i = 0; i < piece.set.records.size(); ++i) {
        const built_record& record = piece.set.records[i];
        if (text + record.length + 2 * (set.records.size() + i + 1) >
            static_cast<std::size_t>(max_block_offset)) {
            set.text.append(piece.set.text, 0, text - base);
            for (std::size_t j = 0; j < i; ++j) {
                built_record moved = piece.set.records[j];
                moved.offset = static_cast<std::uint32_t>(moved.offset + base);
                set.records.push_back(moved);
                set.redirects += moved.redirect;
            }
            reason = "the records pass 2147483647 bytes, more than an index can reach";
            return piece.line_of[i];
        }
        text += record.length;
    }
    set.text += piece.set.text;
    for (built_record record : piece.set.records) {
        record.offset = static_cast<std::uint32_t>(record.offset + base);
        set.records.push_back(record);
    }
    set.redirects += piece.set.redirects;
    return 0;
}

}  // namespace

int read_input_file(const std::string& name, std::string& text, std::string& reason)
{
    text.clear();
    if (name == "-") {
        char buffer[read_chunk];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
            text.append(buffer, n);
        if (std::ferror(stdin)) {
            reason = std::string("cannot read ") + standard_input_name + ": " +
                     error_text(last_error());
            return -1;
        }
        return 0;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in.is_open()) {
        // Opening a folder fails on some hosts with a permission error; it
        // is told as what it is everywhere.
        std::error_code ignored;
        int code = std::filesystem::is_directory(name, ignored) ? EISDIR : last_error();
        reason = "cannot read " + name + ": " + error_text(code);
        return -1;
    }
    // Room for the whole of a file whose size is known, so that it is not
    // copied as it grows.
    std::error_code size_error;
    std::uintmax_t size = std::filesystem::file_size(name, size_error);
    if (!size_error && size < text.max_size())
        text.reserve(static_cast<std::size_t>(size));
    // Read by blocks: a failed read sets the stream's bad state here.
    char buffer[read_chunk];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        reason = "cannot read " + name + ": " + error_text(last_error());
        return -1;
    }
    return 0;
}

int add_input_text(record_set& set, const std::string& name, const std::string& text,
                   std::string& reason, const input_options& options)
{
    std::string_view rest(text);
    if (!rest.empty() && rest.back() == ctrl_z)
        rest.remove_suffix(1);
    const std::string& shown = name == "-" ? std::string(standard_input_name) : name;
    // Room for all of it at once, so that the records are not copied each
    // time the text outgrows its room: a line as written is at most a few
    // characters longer than as read (the stored callsign, the commas of
    // missing fields), and a line feed leaves room for most of them.
    std::size_t lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')) + 1;
    set.text.reserve(set.text.size() + rest.size() + lines * 8);
    set.records.reserve(set.records.size() + lines);

    // A large input is checked in pieces of whole lines at once, one thread
    // each, then the pieces are joined in order. What is refused, and where,
    // is what reading it line by line would find first.
    std::vector<input_piece> pieces = cut_into_pieces(rest);
    if (pieces.size() > 1) {
        job_threads threads;
        for (input_piece& piece : pieces)
            start_job(threads, [&piece, &options] { check_piece(piece, options.keep_case); });
        join_jobs(threads);
    } else {
        check_piece(pieces[0], options.keep_case);
    }
    long before = 0;   // lines of the pieces before
    for (input_piece& piece : pieces) {
        long refused = join_piece(set, piece, reason);
        if (refused > 0 || piece.refused_line > 0) {
            if (refused == 0) {
                refused = piece.refused_line;
                reason = piece.reason;
            }
            char where[32];
            std::snprintf(where, sizeof where, ":%ld: ", before + refused);
            reason = shown + where + reason;
            return -1;
        }
        if (options.warnings)
            for (auto& [number, what] : piece.warnings)
                *options.warnings += shown + ":" + std::to_string(before + number) + ": warning: " +
                                     what + "\n";
        before += piece.lines;
    }
    return 0;
}

namespace {

int run_command(int argc, const char* const argv[])
{
    build_options options;
    std::vector<std::string> inputs;
    bool have_output = false;
    std::string uls_source;
    std::vector<std::string> uls_updates;
    std::string ised_source;
    std::string zip_points_input;
    input_options input;
    std::string warnings;
    input.warnings = &warnings;
    bool wait = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kavbuild_help, stdout);
            return 0;
        } else if (arg == "--version") {
            std::fputs("kavbuild " KAV_VERSION "\n", stdout);
            return 0;
        } else if (arg == "-o") {
            const char* v = value();
            if (!v || !*v)
                return usage_error("-o needs the output folder");
            options.directory = v;
            have_output = true;
        } else if (arg == "--bytes-per-key") {
            const char* v = value();
            if (!v || parse_count(v, options.bytes_per_key) != 0)
                return usage_error("--bytes-per-key needs a number from 1 to 9999999");
        } else if (arg == "--uls") {
            const char* v = value();
            if (!v || !*v)
                return usage_error("--uls needs the folder or zip archive of the licence files");
            uls_source = v;
        } else if (arg == "--uls-update") {
            const char* v = value();
            if (!v || !*v)
                return usage_error("--uls-update needs the folder or zip archive of a daily update");
            uls_updates.push_back(v);
        } else if (arg == "--ised") {
            const char* v = value();
            if (!v || !*v)
                return usage_error("--ised needs the zip archive of the Canadian list or the list itself");
            ised_source = v;
        } else if (arg == "--keep-case") {
            input.keep_case = true;
        } else if (arg == "--zip-points") {
            const char* v = value();
            if (!v || !*v)
                return usage_error("--zip-points needs the gazetteer file");
            zip_points_input = v;
        } else if (arg == "--crlf") {
            options.crlf = true;
        } else if (arg == "--no-wait") {
            wait = false;
        } else if (arg == "--package") {
            const char* v = value();
            if (!v)
                return usage_error("--package needs a name");
            options.package = v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option '" + arg + "'");
        } else {
            inputs.push_back(arg);
        }
    }
    if (!have_output)
        return usage_error("no output folder (-o DIR)");
    // Refused before any input is read, so that a long read is not wasted.
    if (!valid_package(options.package)) {
        print_error(package_refusal(options.package));
        return 1;
    }
    if (!uls_updates.empty() && uls_source.empty())
        return usage_error("--uls-update needs the full licence files (--uls)");
    const bool imports = !uls_source.empty() || !ised_source.empty();
    if (imports && !inputs.empty())
        return usage_error(std::string(uls_source.empty() ? "--ised" : "--uls") + " takes no FILE arguments");
    if (imports && input.keep_case)
        return usage_error("--keep-case is for record lines; licence files are written in capitals");
    if (!imports && inputs.empty())
        return usage_error("no input files (- reads standard input)");
    output_locks locks;
    if (lock_output(options.directory, wait, locks) != 0)
        return 1;
    // The gazetteer is small and read first, so that a bad one is refused
    // before a long read of the records.
    if (!zip_points_input.empty()) {
        if (zip_points_input == "-" && std::find(inputs.begin(), inputs.end(), "-") != inputs.end())
            return usage_error("standard input cannot give both the records and the zip points");
        if (read_zip_points(zip_points_input, options) != 0)
            return 1;
    }
    if (imports)
        return run_imports(uls_source, uls_updates, ised_source, options);

    record_set set;
    std::string reason;
    std::string text;
    for (const std::string& name : inputs) {
        if (read_input_file(name, text, reason) != 0 ||
            add_input_text(set, name, text, reason, input) != 0) {
            print_error(reason);
            return 1;
        }
        // Warnings come as each file is read; they stop nothing.
        for (std::size_t begin = 0; begin < warnings.size();) {
            std::size_t end = warnings.find('\n', begin);
            print_error(warnings.substr(begin, end - begin));
            begin = end + 1;
        }
        std::string{}.swap(warnings);
    }
    if (set.records.empty()) {
        print_error("no records in the input");
        return 1;
    }
    if (write_database(set, options, reason) != 0) {
        print_error(reason);
        return 1;
    }
    return 0;
}

}  // namespace

int kavbuild_command(int argc, const char* const argv[])
{
    // Memory that runs out anywhere in a build is one clear message: the
    // files half written are removed as the build unwinds, and the old
    // database stays as it was.
    try {
        return run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        print_error("out of memory; the database was left as it was");
        return 1;
    }
}

int finish_standard_streams(int status)
{
    int flushed = std::fflush(stdout);
    int code = last_error();
    bool output_lost = flushed != 0 || std::ferror(stdout) != 0;
    if (output_lost)
        std::fprintf(stderr, "kavbuild: cannot write to standard output - %s\n",
                     code > 0 ? error_text(code) : "write failed");
    bool errors_lost = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
    return status == 0 && (output_lost || errors_lost) ? 1 : status;
}
