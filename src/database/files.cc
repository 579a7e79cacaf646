// Database location and file tables: finds the callbook on a drive by its
// callsign index, then maps every key table from its index file (reading it
// whole into memory where it cannot be mapped, or where the reader keeps
// its own copies) and opens every data file for the rest of the run. A
// failure comes back to the caller as a fault.
#include "database/files.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "database/faults.h"
#include "database/index_search.h"
#include "platform/platform.h"
#include "text.h"

database_state database;

namespace {

constexpr std::int64_t largest_offset = max_block_offset;

// The largest multiple of the 32767-byte read chunk that one checked_read
// count can hold: a key table read in pieces of this size is read in the
// same chunks as if it were read at once.
constexpr std::uint64_t largest_piece = 32767ull * 131076ull;

// A data stream is given a buffer that holds a whole block, so that a
// lookup reads the block it seeks to with a single read.
constexpr int stream_page = 4096;
constexpr int largest_stream_buffer = 65536;

// "%c:\%s\%s%c.<extension>": drive, directory, package, type letter.
std::string compose_path(char drive, const char* directory, const char* package, char type,
                         const char* extension)
{
    std::string path;
    path += drive;
    path += ":\\";
    path += directory ? directory : "";
    path += '\\';
    path += database_file_name(package ? package : "", type, extension);
    return path;
}

// The dataname field is meant to end with a NUL; one that fills its field
// is shown up to the field's end.
int dataname_length(const char* header)
{
    const void* end = std::memchr(header, '\0', dataname_size);
    return end ? static_cast<int>(static_cast<const char*>(end) - header) : dataname_size;
}

char type_of(const database_file& entry) { return static_cast<char>(entry.type_letter & 0xFF); }

// An index whose numbers the search cannot work with: keys that do not fit
// the search's key copy, no keys, empty blocks, or a block that starts
// beyond a 32-bit signed offset.
int searchable(long bytesperkey, long numkeys, long keylen)
{
    if (keylen < 1 || keylen > key_copy_size)
        return 0;
    if (numkeys < 1 || numkeys > INT32_MAX || bytesperkey < 1 || bytesperkey > INT32_MAX)
        return 0;
    // Both are below 2^31, so their product fits 64 bits.
    return static_cast<std::int64_t>(numkeys - 1) * bytesperkey <= largest_offset;
}

// A stream that cannot be given its buffer still reads, only in smaller
// pieces, so a failure here is no reason to stop.
void give_stream_buffer(std::FILE* stream, int bytesperkey)
{
    long size = (static_cast<long>(bytesperkey) + stream_page - 1) / stream_page * stream_page;
    if (size < stream_page)
        size = stream_page;
    if (size > largest_stream_buffer)
        size = largest_stream_buffer;
    set_stream_buffer(stream, static_cast<std::size_t>(size));
}

// A data file that ends before its index's last block was cut short (a
// broken copy, a full disc): every search would miss what is gone and
// answer "No record", so it is refused before any command runs. An index
// has at least two keys, so the index of a file of one block has its second
// key past the file's end: such a file needs only to hold something. One
// size query per file; a stream whose size the host cannot tell is taken as
// it is. 1 with the fault.
int refuse_cut_data_file(const database_file& entry, database_fault& fault)
{
    if ((!entry.keys && entry.table_handle < 0) || entry.numkeys < 2)
        return 0;
    long long needed = data_bytes_needed(entry);
    long long size = platform.stream_size(entry.data_stream);
    if (size < 0 || size >= needed)
        return 0;
    fault = {};
    fault.kind = cut_short_fault;
    fault.path = entry.data_path;
    fault.numbers[0] = size;
    fault.numbers[1] = needed;
    return 1;
}

// A build writes its eight files under temporary names and renames them
// into a real folder one by one, an index first and last; killed between,
// it leaves indexes of two builds, which would answer wrongly from data
// files that are not theirs. Only the headers, read already, are compared.
// 1 with the fault.
int refuse_mixed_build(const database_state& target, database_fault& fault)
{
    const char* headers[database_types];
    for (int type = 0; type < database_types; ++type)
        headers[type] = target.files[type].header;
    if (same_build(headers))
        return 0;
    // The first index with a build id, and the first of another build.
    int first = 0;
    while (!has_build_id(headers[first]))
        ++first;
    int other = first + 1;
    while (!has_build_id(headers[other]) ||
           std::memcmp(headers[first] + build_id_offset, headers[other] + build_id_offset,
                       build_id_size) == 0)
        ++other;
    fault = {};
    fault.kind = mixed_build_fault;
    fault.path = target.files[first].index_path;
    fault.other_path = target.files[other].index_path;
    return 1;
}

// The line after the drive probe's not-found message: where kav looked,
// and how to name a database. The message itself has no word on KAVPATH
// and names an option kav does not have; a KAVPATH given as a relative
// folder or with a drive letter is the usual slip, since it is read from
// the root of each drive. One given whole from the root was read as meant,
// and only holds no database.
std::string where_to_look(const char* package, char probe_suffix, const char* directory,
                          const std::string& installed, bool installed_holds_one,
                          const char* folder_option)
{
    std::string file = std::string(package) + probe_suffix + ".idx";
    std::string text = " Tried \\" + std::string(directory ? directory : package) + "\\" + file +
                       " on drives C to Z";
    if (!directory && !installed.empty())
        text += " and " + installed + "\\" + file;
    if (directory && std::strlen(directory) > 2 && directory[1] == ':') {
        const char* rest = directory + 2;
        while (*rest == '\\' || *rest == '/')
            ++rest;
        text += std::string("; KAVPATH holds no drive: for ") + directory + " set KAVDRV=" +
                directory[0] + " and KAVPATH=" + rest;
    } else if (directory && (directory[0] == '/' || directory[0] == '\\')) {
        text += "; the folder that KAVPATH names holds no database on any of them "
                "(kavbuild -o DIR makes one)";
    } else if (directory) {
        text += "; KAVPATH is read from the root of each drive: give the folder whole, as "
                "KAVPATH=/srv/callbook";
    } else if (folder_option) {
        text += std::string("; name the folder of a database with ") + folder_option + ", as " +
                folder_option + " /srv/callbook";
    } else {
        text += "; name the folder of a database whole in KAVPATH, as KAVPATH=/srv/callbook";
    }
    if (directory && folder_option)
        text += std::string(", or name the folder with ") + folder_option + " instead";
    if (directory && installed_holds_one)
        text += ", or unset KAVPATH for the sample database in " + installed;
    return text + ".";
}

}  // namespace

long long data_bytes_needed(const database_file& entry)
{
    if (entry.numkeys < 2)
        return 0;
    return entry.numkeys > 2 ? static_cast<long long>(entry.numkeys - 1) * entry.bytesperkey : 1;
}

int parse_header_number(const char* field, long* value)
{
    return parse_header_number(field, nullptr, value);
}

int parse_header_number(const char* field, const char* end, long* value)
{
    const char* p = field;
    auto more = [&] { return (!end || p < end) && *p; };
    while (more() && is_blank(*p))
        ++p;
    const char* sign = p;
    if (more() && (*p == '+' || *p == '-'))
        ++p;
    const char* digits = p;
    while (more() && is_digit(*p))
        ++p;
    if (p == digits)
        return 0;
    // A number too large for a long reads as the largest one of its sign.
    const bool negative = sign != digits && *sign == '-';
    long number = 0;
    if (std::from_chars(negative ? sign : digits, p, number).ec == std::errc::result_out_of_range)
        number = negative ? LONG_MIN : LONG_MAX;
    *value = number;
    return 1;
}

int locate_database(database_state& target, const char* package, char probe_suffix, char drive,
                    const char* directory, std::FILE* announce, database_fault& fault)
{
    fault = {};
    const bool directory_given = directory != nullptr;
    if (!directory)
        directory = package;

    auto load_from = [&](char candidate, const char* folder, int installed) {
        target.data_directory = try_save_string(folder, "Data Directory", fault);
        if (!target.data_directory)
            return 1;
        target.drive_letter = candidate;
        target.package = package;
        target.in_installed_folder = installed;
        // A database is replaced by re-pointing a link to its folder:
        // resolved once, before the eight files are opened, it is read
        // whole, old or new.
        std::string pinned = std::string(1, candidate) + ":\\" + folder;
        platform.pin_folder(pinned.c_str());

        if (announce) {
            // Put together first and written whole: on an unbuffered
            // standard output, printf would format through a buffer of
            // its own on the stack, pages the start would touch only for it.
            std::string located = "\nDatabase located in ";
            located += target.drive_letter;
            located += ":\\";
            located += target.data_directory;
            located += '\n';
            std::fwrite(located.data(), 1, located.size(), announce);
            std::fflush(announce);
        }
        for (database_file& entry : target.files) {
            if (load_index(target, entry, fault) != 0 || open_data_file(target, entry, fault) != 0)
                return 1;
        }
        return refuse_mixed_build(target, fault);
    };
    auto probe_at = [&](char candidate, const char* folder, std::string& probe) {
        probe = compose_path(candidate, folder, package, probe_suffix, index_extension);
        if (target.verbose) {
            std::fprintf(stderr, "Searching: dir:%s package:%s suf:%c trying:<%s>\n", folder,
                         package, probe_suffix, probe.c_str());
            std::fflush(stderr);
        }
        int handle = platform.open_handle(probe.c_str());
        if (handle < 0)
            return false;
        platform.close_handle(handle);
        return true;
    };

    std::string probe;
    char first = drive ? drive : 'C';
    char last = drive ? drive : 'Z';
    for (char candidate = first;; ++candidate) {
        if (probe_at(candidate, directory, probe))
            return load_from(candidate, directory, 0);
        if (candidate == last)
            break;
    }

    // An installed kav finds the database installed with it, but only when
    // the user named no drive: a drive named is the one candidate, and one
    // that holds nothing is told so.
    std::string installed = drive ? std::string() : installed_data_folder();
    bool installed_holds_one = false;
    if (!installed.empty()) {
        std::string unused;
        installed_holds_one = probe_at(installed[0], installed.c_str() + 3, unused);
        if (installed_holds_one && !directory_given)
            return load_from(installed[0], installed.c_str() + 3, 1);
    }

    // The probe of one drive names the file it looked for; of every drive,
    // none, and the line after the message tells where it looked.
    fault.kind = not_found_fault;
    fault.path = drive ? probe : "";
    if (!drive)
        fault.advice = where_to_look(package, probe_suffix, directory_given ? directory : nullptr,
                                     installed, installed_holds_one, target.folder_option);
    return 2;
}

std::string installed_data_folder()
{
    std::string installed = platform.installed_folder();
    if (installed.size() <= 3 || installed[1] != ':' || installed[2] != '\\')
        installed.clear();
    return installed;
}

std::string installed_database_folder()
{
    if (!database.in_installed_folder || !database.data_directory)
        return {};
    return std::string(1, database.drive_letter) + ":\\" + database.data_directory;
}

namespace {

// At most 2^31 keys of 20 bytes: computed in 64 bits, it cannot wrap.
std::uint64_t table_bytes(const database_file& entry)
{
    return static_cast<std::uint64_t>(entry.numkeys) * static_cast<std::uint64_t>(entry.keylen);
}

// Reads the key table into memory of its own from the handle, which stands
// right behind the header.
int read_table(database_file& entry, int handle, database_fault& fault)
{
    std::uint64_t table_size = table_bytes(entry);
    // Where a size_t is narrower, a table that it cannot hold is asked for
    // as SIZE_MAX, which alloc_memory refuses with its own message.
    std::size_t block_size =
        table_size > SIZE_MAX - 1 ? SIZE_MAX : static_cast<std::size_t>(table_size);
    char* keys = try_alloc_memory(block_size, "Store Index for File", fault);
    entry.keys = keys;
    if (!keys)
        return 1;
    for (std::uint64_t done = 0; done < table_size;) {
        std::uint64_t piece = table_size - done < largest_piece ? table_size - done : largest_piece;
        if (read_exactly(handle, keys + done, static_cast<std::uint32_t>(piece), entry.index_path,
                         "Reading Index", fault) != 0)
            return 1;
        done += piece;
    }
    keys[block_size] = '\0';
    return 0;
}

// Maps the key table where the host can, else reads it.
int map_or_read_table(database_file& entry, int handle, database_fault& fault)
{
    entry.key_view = map_view(handle, header_size + table_bytes(entry));
    if (!entry.key_view)
        return read_table(entry, handle, fault);
    entry.keys = entry.key_view + header_size;
    return 0;
}

int read_key_table(const database_state& source, database_file& entry, int handle,
                   database_fault& fault)
{
    long got = platform.read_handle(handle, entry.header, header_size);
    if (got != header_size) {
        record_io_fault(fault, entry.index_path, "Reading Index File Header");
        // A file too short to hold the header is no error of the system:
        // its report tells none, not whatever an earlier call left.
        if (got >= 0)
            fault.error_code = 0;
        return 1;
    }

    long bytesperkey = entry.bytesperkey;
    long numkeys = entry.numkeys;
    long keylen = entry.keylen;
    read_index_header(entry.header, bytesperkey, numkeys, keylen);
    if (!searchable(bytesperkey, numkeys, keylen)) {
        fault = {};
        fault.kind = unsearchable_fault;
        fault.path = entry.index_path;
        fault.numbers[0] = bytesperkey;
        fault.numbers[1] = numkeys;
        fault.numbers[2] = keylen;
        return 1;
    }
    entry.bytesperkey = static_cast<int>(bytesperkey);
    entry.numkeys = static_cast<int>(numkeys);
    entry.keylen = static_cast<int>(keylen);

    // A lookup touches a few dozen bytes of one table: where the host can,
    // the tables are mapped from the page cache rather than copied. Only a
    // file that holds its whole table is mapped, so a short one is read as
    // ever and reported by what that reading finds. Where the table may
    // wait for its first search, a file that could be mapped now is only
    // kept open for it.
    if (!source.own_copies && source.map_when_searched &&
        can_map_view(handle, header_size + table_bytes(entry))) {
        entry.table_handle = handle;
    } else {
        int status = source.own_copies ? read_table(entry, handle, fault)
                                       : map_or_read_table(entry, handle, fault);
        if (status != 0)
            return status;
    }

    if (source.verbose) {
        std::fprintf(stderr,
                     "===Index:\n      dataname:%.*s      bytesperkey:%ld\n      numkeys:%d keylen:%d\n",
                     dataname_length(entry.header), entry.header,
                     static_cast<long>(entry.bytesperkey), entry.numkeys, entry.keylen);
        std::fflush(stderr);
    }
    return 0;
}

}  // namespace

int load_index(database_state& source, database_file& entry, database_fault& fault)
{
    std::string path = compose_path(source.drive_letter, source.data_directory,
                                    source.package, type_of(entry), index_extension);
    entry.index_path = try_save_string(path.c_str(), "Constructing Index Name", fault);
    if (!entry.index_path)
        return 1;

    int handle = platform.open_handle(entry.index_path);
    if (handle < 0)
        return record_io_fault(fault, entry.index_path, "Opening Index file");
    // From here on the handle is closed on every way out, but when it is
    // kept for the table's first search.
    int status = read_key_table(source, entry, handle, fault);
    if (entry.table_handle != handle)
        platform.close_handle(handle);
    return status;
}

int load_key_table(database_state& source, database_file& entry, database_fault& fault)
{
    if (entry.keys)
        return 0;
    if (entry.table_handle < 0)
        return load_index(source, entry, fault);
    int handle = entry.table_handle;
    entry.table_handle = -1;
    int status = map_or_read_table(entry, handle, fault);
    platform.close_handle(handle);
    return status;
}

int open_data_file(database_state& source, database_file& entry, database_fault& fault)
{
    if (entry.data_stream) {
        if (source.verbose)
            std::fprintf(stderr, "===Already have a file <%s> ptr:0x%lx - returning\n",
                         entry.data_path,
                         static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(entry.data_stream)));
        return 0;
    }
    std::string path = compose_path(source.drive_letter, source.data_directory,
                                    source.package, type_of(entry), data_extension);
    entry.data_path = try_save_string(path.c_str(), "Constructing Data Path Name", fault);
    if (!entry.data_path)
        return 1;
    if (source.map_when_searched) {
        entry.data_stream = platform.open_stream(entry.data_path, "r");
    } else {
        entry.data_stream = open_data_stream(entry);
        entry.stream_buffered = 1;
    }
    if (!entry.data_stream)
        return record_io_fault(fault, entry.data_path, "Opening Data file");
    if (refuse_cut_data_file(entry, fault) != 0)
        return 1;
    if (source.verbose)
        std::fprintf(stderr, "---Opened file <%s> - pointer:0x%lx\n", entry.data_path,
                     static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(entry.data_stream)));
    return 0;
}

void buffer_data_stream(database_file& entry)
{
    if (entry.stream_buffered || !entry.data_stream)
        return;
    give_stream_buffer(entry.data_stream, entry.bytesperkey);
    entry.stream_buffered = 1;
}

std::FILE* open_data_stream(const database_file& entry)
{
    std::FILE* stream = platform.open_stream(entry.data_path, "r");
    if (stream)
        give_stream_buffer(stream, entry.bytesperkey);
    return stream;
}

std::FILE* open_search_stream(const database_file& entry)
{
    std::FILE* stream = platform.open_block_stream(entry.data_path);
    if (stream)
        give_stream_buffer(stream, entry.bytesperkey);
    return stream;
}

void release_database(database_state& target)
{
    for (database_file& entry : target.files) {
        if (entry.data_stream)
            platform.close_stream(entry.data_stream);
        if (entry.key_view)
            unmap_view(entry.key_view);
        else
            release_lasting(const_cast<char*>(entry.keys));
        if (entry.table_handle >= 0)
            platform.close_handle(entry.table_handle);
        std::free(entry.index_path);
        std::free(entry.data_path);
    }
    std::free(target.data_directory);
    target = {};
}

void release_database() { release_database(database); }
