// kavlog: the third front end on the callbook's search core, beside kav and
// kavd. fill writes the log with the contacted stations' fields filled in;
// check lists, as CSV, the contacts that will not count or need a look.
// A malformed log is refused before anything is written: standard output
// gets nothing until the whole log has been read once, and -o is written
// beside its file and renamed into place only when all is done.
#include "kavlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "check.h"
#include "command_line.h"
#include "country_file.h"
#include "database/record_dates.h"
#include "platform/platform.h"

namespace {

constexpr int usage_status = 2;
constexpr int trouble_status = 2;   // a bad log, no database, output lost
constexpr int found_status = 1;     // check found something
constexpr char temporary_suffix[] = ".kavlog-tmp";

constexpr const char* usage_text =
    "Usage: kavlog fill LOG.adi [-o OUT.adi] [--overwrite NAME,...] [--db DIR]\n"
    "                [--country-file FILE]\n"
    "       kavlog check LOG.adi [--db DIR] [--country-file FILE]\n"
    "Fills in and checks an ADIF log from the callbook that kav reads, offline.\n"
    "  fill        writes the log with NAME, QTH, ADDRESS, STATE, COUNTRY, DXCC, CQZ,\n"
    "              ITUZ, CONT, GRIDSQUARE, LAT and LON filled where the contact left\n"
    "              them empty or out; every other byte stays as it was\n"
    "  check       one CSV line per contact that will not count or needs a look:\n"
    "              date,time,call,band,problem,detail; status 0 when none, 1 when some\n"
    "  LOG.adi     the log (- for standard input)\n"
    "  -o OUT.adi  where fill writes (default: standard output); OUT may be LOG itself\n"
    "  --overwrite NAME,...  fields that fill replaces even when logged (not GRIDSQUARE)\n"
    "  --db DIR    the database folder (default: KAVPATH and the drives, as kav)\n"
    "  --country-file FILE  the country file (cty.dat, its cty.csv beside it) for\n"
    "              the entity of every contact\n"
    "              (default: /usr/share/hamradio-files/cty.dat)\n"
    "  -h, --help  this text;  --version  the version\n"
    "Status 2: a malformed log (nothing is written), no database, or output lost.\n";

int refuse(const std::string& message)
{
    std::fprintf(stderr, "kavlog: %s\n%s", message.c_str(),
                 "Try 'kavlog --help' for more information.\n");
    std::fflush(stderr);
    return usage_status;
}

int tell(const char* text)
{
    int failed = std::fputs(text, stdout) < 0;
    failed |= std::fflush(stdout) != 0;
    return failed;
}

int trouble(const std::string& message)
{
    std::fprintf(stderr, "kavlog: %s\n", message.c_str());
    std::fflush(stderr);
    return trouble_status;
}

std::string log_name(const kavlog_options& options)
{
    return options.log == "-" ? std::string("standard input") : options.log;
}

// Where the log is read from, and a copy of standard input kept for the
// second reading.
struct log_input {
    std::FILE* stream = nullptr;
    bool own = false;
    std::FILE* spool = nullptr;

    ~log_input()
    {
        if (own && stream)
            std::fclose(stream);
        if (spool)
            std::fclose(spool);
    }
};

int open_log(const kavlog_options& options, log_input& input)
{
    if (options.log == "-") {
        input.stream = stdin;
        return 0;
    }
    input.stream = std::fopen(options.log.c_str(), "rb");
    if (!input.stream)
        return trouble("cannot open " + options.log + ": " + std::strerror(errno));
    input.own = true;
    return 0;
}

// Standard input read once is kept in a file of its own, so that it can
// be read again.
long read_and_spool(void* context, char* buffer, std::size_t size)
{
    auto* input = static_cast<log_input*>(context);
    std::size_t got = std::fread(buffer, 1, size, input->stream);
    if (got == 0 && std::ferror(input->stream))
        return -1;
    if (got > 0 && std::fwrite(buffer, 1, got, input->spool) != got)
        return -1;
    return static_cast<long>(got);
}

int refuse_log(const kavlog_options& options, const adif_error& error)
{
    return trouble(log_name(options) + ": byte " + std::to_string(error.offset) + ", contact " +
                   std::to_string(error.contact) + ": " + error.reason +
                   "; the log is refused and nothing is written");
}

// The first reading of a log whose results go to standard output: the
// whole log is read to find a malformed field before a byte is written.
// Afterwards the stream stands at the log's start again.
int read_through(const kavlog_options& options, log_input& input)
{
    adif_source source = stream_source(input.stream);
    if (input.stream == stdin) {
        input.spool = std::tmpfile();
        if (!input.spool)
            return trouble(std::string("cannot keep standard input in a temporary file: ") +
                           std::strerror(errno));
        source.read = read_and_spool;
        source.context = &input;
    }
    adif_reader reader = open_reader(source);
    adif_piece piece;
    adif_error error;
    int got = 0;
    while ((got = read_piece(reader, piece, error)) > 0) {
    }
    if (got < 0)
        return refuse_log(options, error);
    if (input.spool) {
        if (std::fflush(input.spool) != 0)
            return trouble(std::string("cannot keep standard input in a temporary file: ") +
                           std::strerror(errno));
        input.stream = input.spool;
        input.spool = nullptr;
        input.own = true;
    }
    if (std::fseek(input.stream, 0, SEEK_SET) != 0)
        return trouble("cannot read " + log_name(options) + " again: " + std::strerror(errno));
    return 0;
}

int write_all(std::FILE* out, const std::string& bytes)
{
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() ? 0 : -1;
}

// Where fill's -o is written first: beside the file it names (the file a
// link names, when it is one), to be renamed onto it.
std::string final_path_of(const std::string& out)
{
    std::error_code error;
    std::filesystem::path path(out);
    if (std::filesystem::is_symlink(path, error)) {
        std::filesystem::path target = std::filesystem::canonical(path, error);
        if (!error)
            return target.string();
    }
    return out;
}

int run_fill(const kavlog_options& options, callbook& book)
{
    log_input input;
    if (int status = open_log(options, input))
        return status;
    bool to_file = !options.out.empty();
    if (!to_file)
        if (int status = read_through(options, input))
            return status;

    std::string final_path;
    std::string temporary;
    std::FILE* out = stdout;
    if (to_file) {
        final_path = final_path_of(options.out);
        temporary = final_path + temporary_suffix;
        out = std::fopen(temporary.c_str(), "wb");
        if (!out)
            return trouble("cannot write " + temporary + ": " + std::strerror(errno));
    }
    auto give_up = [&](int status) {
        if (to_file) {
            std::fclose(out);
            std::remove(temporary.c_str());
        }
        return status;
    };
    std::string out_name = to_file ? temporary : std::string("standard output");

    adif_reader reader = open_reader(stream_source(input.stream));
    adif_piece piece;
    adif_error error;
    fill_tally tally;
    std::string filled;
    int got = 0;
    while ((got = read_piece(reader, piece, error)) > 0) {
        const std::string* bytes = &piece.bytes;
        if (piece.kind == adif_contact) {
            if (fill_contact(piece, options.fill, book, filled, tally) != 0)
                return give_up(trouble("contact " + std::to_string(piece.number) + ": " + book.fault));
            bytes = &filled;
        }
        if (write_all(out, *bytes) != 0)
            return give_up(trouble("cannot write to " + out_name + ": " + std::strerror(errno)));
    }
    if (got < 0)
        return give_up(refuse_log(options, error));
    if (std::fflush(out) != 0 || std::ferror(out))
        return give_up(trouble("cannot write to " + out_name + ": " + std::strerror(errno)));
    if (to_file) {
        // Windows renames nothing onto a file that is still open.
        if (input.own) {
            std::fclose(input.stream);
            input.stream = nullptr;
        }
        if (std::fclose(out) != 0) {
            std::remove(temporary.c_str());
            return trouble("cannot write to " + temporary + ": " + std::strerror(errno));
        }
        // The log that is replaced keeps its permissions.
        std::error_code ec;
        auto status = std::filesystem::status(final_path, ec);
        if (!ec && std::filesystem::exists(status))
            std::filesystem::permissions(temporary, status.permissions(), ec);
        std::filesystem::rename(temporary, final_path, ec);
        if (ec) {
            std::remove(temporary.c_str());
            return trouble("cannot rename " + temporary + " to " + final_path + ": " + ec.message());
        }
    }
    std::fprintf(stderr, "kavlog: %ld contact%s, %ld filled, %ld with a callsign in no record, %ld DX\n",
                 tally.contacts, tally.contacts == 1 ? "" : "s", tally.filled, tally.not_found, tally.dx);
    return 0;
}

int run_check(const kavlog_options& options, callbook& book)
{
    log_input input;
    if (int status = open_log(options, input))
        return status;
    if (int status = read_through(options, input))
        return status;
    check_settings settings;
    settings.current_year = day_of(platform.read_clock()).current_year;
    settings.countries = options.countries;

    adif_reader reader = open_reader(stream_source(input.stream));
    adif_piece piece;
    adif_error error;
    std::vector<check_finding> findings;
    // The columns' names first, as CSV readers expect, even when no line follows.
    if (write_all(stdout, check_columns) != 0)
        return trouble(std::string("cannot write to standard output: ") + std::strerror(errno));
    long contacts = 0;
    long flagged = 0;
    int got = 0;
    while ((got = read_piece(reader, piece, error)) > 0) {
        if (piece.kind != adif_contact)
            continue;
        ++contacts;
        if (check_contact(piece, settings, book, findings) != 0)
            return trouble("contact " + std::to_string(piece.number) + ": " + book.fault);
        if (findings.empty())
            continue;
        ++flagged;
        if (write_all(stdout, finding_line(piece, findings)) != 0)
            return trouble(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    if (got < 0)
        return refuse_log(options, error);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return trouble(std::string("cannot write to standard output: ") + std::strerror(errno));
    return flagged > 0 ? found_status : 0;
}

}  // namespace

namespace {

// The options as they are read, and the status to end with when one of
// them ends the run (--help, --version).
struct kavlog_reading {
    kavlog_options& options;
    bool overwrite_given = false;
    int status = 0;
};

kavlog_reading& reading_of(void* target) { return *static_cast<kavlog_reading*>(target); }

option_answer take_help(void* target, const char*, std::string&)
{
    reading_of(target).status = tell(usage_text);
    return option_answer::ended;
}

option_answer take_version(void* target, const char*, std::string&)
{
    reading_of(target).status = tell("kavlog " KAV_VERSION "\n");
    return option_answer::ended;
}

option_answer take_out(void* target, const char* value, std::string& refusal)
{
    if (!*value) {
        refusal = "the output file name is empty";
        return option_answer::refused;
    }
    reading_of(target).options.out = value;
    return option_answer::taken;
}

option_answer take_overwrite(void* target, const char* value, std::string& refusal)
{
    kavlog_reading& reading = reading_of(target);
    if (read_overwrite_list(value, reading.options.fill, refusal) != 0)
        return option_answer::refused;
    reading.overwrite_given = true;
    return option_answer::taken;
}

option_answer take_db(void* target, const char* value, std::string& refusal)
{
    if (!*value) {
        refusal = "the database folder is empty";
        return option_answer::refused;
    }
    reading_of(target).options.folder = absolute_path(value, true);
    return option_answer::taken;
}

option_answer take_country_file(void* target, const char* value, std::string& refusal)
{
    if (!*value) {
        refusal = "the country file's name is empty";
        return option_answer::refused;
    }
    reading_of(target).options.country_file = value;
    return option_answer::taken;
}

constexpr option_row kavlog_option_rows[] = {
    {.word = "--help", .other_word = "-h", .take = take_help},
    {.word = "--version", .take = take_version},
    {.word = "-o", .takes_value = true, .take = take_out},
    {.word = "--overwrite", .takes_value = true, .take = take_overwrite},
    {.word = "--db", .takes_value = true, .take = take_db},
    {.word = "--country-file", .takes_value = true, .take = take_country_file},
};

}  // namespace

int read_kavlog_options(int argc, char** argv, kavlog_options& options, int* status)
{
    std::vector<std::string> operands;
    kavlog_reading reading{options};
    std::string refusal;
    command_line_result read =
        read_command_line(argc, argv, kavlog_option_rows, std::size(kavlog_option_rows), &reading,
                          operands, true, refusal);
    if (read == command_line_result::refused) {
        *status = refuse(refusal);
        return 1;
    }
    if (read == command_line_result::ended) {
        *status = reading.status;
        return 1;
    }
    bool overwrite_given = reading.overwrite_given;
    if (operands.empty()) {
        *status = refuse("no command: fill or check");
        return 1;
    }
    options.command = operands[0];
    if (options.command != "fill" && options.command != "check") {
        *status = refuse("unknown command '" + options.command + "': fill or check");
        return 1;
    }
    if (operands.size() < 2) {
        *status = refuse(options.command + " needs the log to read");
        return 1;
    }
    if (operands.size() > 2) {
        *status = refuse("one log at a time: '" + operands[2] + "' is one too many");
        return 1;
    }
    options.log = operands[1];
    if (options.command == "check" && (!options.out.empty() || overwrite_given)) {
        *status = refuse("-o and --overwrite belong to fill");
        return 1;
    }
    return 0;
}

int kavlog_main(int argc, char** argv)
{
    open_standard_handles();
    kavlog_options options;
    int status = 0;
    if (read_kavlog_options(argc, argv, options, &status) != 0)
        return status;
    callbook book;
    if (open_callbook(options.folder, book) != 0)
        return trouble_status;
    // The country file named is needed; the one installed by default is
    // used when it is there.
    country_table countries;
    std::string error;
    bool named = !options.country_file.empty();
    std::string path = named ? options.country_file : std::string(default_country_file);
    country_file_result read = read_country_file(path, countries, error);
    if (read == country_file_result::malformed || (read == country_file_result::missing && named)) {
        close_callbook(book);
        return trouble(error);
    }
    if (read == country_file_result::missing)
        std::fprintf(stderr,
                     "kavlog: no country file at %s (package hamradio-files, or --country-file "
                     "FILE): COUNTRY and DXCC come from the callbook alone\n",
                     path.c_str());
    const country_table* table = read == country_file_result::read ? &countries : nullptr;
    options.fill.countries = table;
    options.countries = table;
    status = options.command == "fill" ? run_fill(options, book) : run_check(options, book);
    close_callbook(book);
    return status;
}
