// What the fuzz targets share: a platform table whose end of the process
// unwinds back to the target, standard input served from the fuzz data, and
// the reset that makes every run start from the program's first state.
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "builder.h"
#include "command.h"
#include "database/files.h"
#include "database/index_search.h"
#include "database/record.h"
#include "queries/callsign.h"
#include "output/settings.h"
#include "output/date_fields.h"
#include "platform/platform.h"
#include "shell/startup.h"

const char fixture_records[] =
    "W1AW,HIRAM,,PERCY,M,70001,93045,,225 MAIN ST,NEWINGTON,CT,06111,E,,\n"
    "W1ABC,SMITH,JR,JOHN,Q,45123,93045,,12 MAIN ST,RENO,NV,89501,E,KA1ABC,G\n"
    "K1ABC,SMITH,,JANE,,50366,92060,,4 ELM ST,RENO,NV,895021234,A,,\n"
    "KA1ABC,SMITHSON,,JAMES,B,00060,91001,,PO BOX 1; STE 2,LAS VEGAS,NV,89101,G,W1XX,\n"
    "W2ABC,SMITH,,ALICE,,,,,,SAN ANTONIO,TX,78201,T,,\n"
    "N2ABC,JONES,,MARY,,91365,05032,,1 OAK RD,SAN ANGELO,TX,76901,,,\n"
    "AA2ABC,JONES,III,ROBERT,,99999,00000,,7 PINE ST,DALLAS,TX,75201,X,KB2ZZ,N\n"
    "K5DAL,DALLAS,,DAN,,60100,94100,,1 COMMERCE,DALLAS,TX,75202,G,,\n"
    "WA5XYZ,K5DAL\n"
    "KA1AAA,KB1AAA\n"
    "KB1AAA,KA1AAA\n"
    "WB6AB,K6ZZZ\n"
    "KC6AB,M\xDCLLER,,J\xD6RG,,51200,98200,,\xC4RGERSTR 1,SAN DIEGO,CA,92101,E,,\n"
    "KD6AB,LOPEZ,,ROSA,,52201,99300,,2 BAY ST,SAN DIEGO,CA,92101,A,,\n"
    "N6XYZ,LOPEZ,,ROBERTO,Z,53300,01045,,9 SHORE DR,SAN JOSE,CA,95101,G,,\n"
    "KE7ABC,WHITE,,SNOW,,55055,02222,,100% PURE LN,BOISE,ID,83701,E,,\n"
    "W7A,BLACK,,JACK,,56001,03111,,1 A ST,BOISE,ID,83702,G,,\n"
    "K8ZZ,GREEN,,ANNA,,57002,04200,,5 PINE ST,SAINT LOUIS,MO,63101,A,,\n"
    "N8ZZ,GREEN,,ANNE,,58003,05300,,6 PINE ST,SAINT LOUIS,MO,63102,A,,\n"
    "W9XYZ,CHRISTOPHERSONSEN,,HELEN,F,42303,92344,,8519 WASHINGTON BLVD,SAVANNAH,GA,31499,A,,\n"
    "AB9XYZ,CHRISTOPHERSONSENSON,,HELEN,F,42303,92344,,8519 WASHINGTON BLVD,SAVANNAH,GA,31499,A,,\n"
    "W0HM,THOMAS,,ALICE,,61263,87118,,9876 MAIN ST,BOULDER,CO,80305,G,,\n"
    "K0AB,,,,,,,,,,,,,,\n"
    "N0AB,EMPTY,,,,,,,,,,,,,\n"
    "W4QPM,HILL,,PATRICIA,,67133,70227,,4733 MAIN ST,MIAMI,FL,33182,,,\n"
    "W4XAA,SMITHSON,,ALICE,M,65282,72166,,3325 HIGHLAND AVE,MIAMI,FL,33161,,,\n";

namespace {

// Fifty lines of help with a page break, a line longer than the line
// buffer and a percent sign, so that every path of the display is reached.
std::string fixture_help()
{
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "Help line " + std::to_string(i) + " of the fixture, 100% plain.\n";
    text += "\f\n";
    text += std::string(300, 'h') + "\n";
    for (int i = 31; i <= 50; ++i)
        text += "Help line " + std::to_string(i) + "\n";
    return text;
}

struct fuzz_stdin {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    bool ended = false;
};
fuzz_stdin input;

[[noreturn]] void throw_exit(int status) { throw fuzz_exit{status}; }

// fgets on the fuzz bytes: at most size - 1 characters, up to and with a
// line feed; the end of input is met only when a read runs out of bytes.
char* read_fuzz_input(char* buffer, int size)
{
    if (size <= 0)
        return nullptr;
    int stored = 0;
    while (stored < size - 1) {
        if (input.at >= input.size) {
            input.ended = true;
            break;
        }
        char c = static_cast<char>(input.data[input.at++]);
        buffer[stored++] = c;
        if (c == '\n')
            break;
    }
    if (stored == 0 && size > 1)
        return nullptr;
    buffer[stored] = 0;
    return buffer;
}

int fuzz_input_ended() { return input.ended ? 1 : 0; }

struct fixture {
    std::string root;
    fixture()
    {
        char pattern[] = "/tmp/kav-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        root = pattern;
        record_set set;
        std::string reason;
        build_options options;
        options.directory = root + "/callbk";
        options.bytes_per_key = 128;   // many keys, so the search has halving to do
        if (add_input_text(set, "fixture", fixture_records, reason) != 0 ||
            write_database(set, options, reason) != 0) {
            std::fprintf(stderr, "fixture: %s\n", reason.c_str());
            std::abort();
        }
        std::ofstream(root + "/kavhelp.txt", std::ios::binary) << fixture_help();
    }
    ~fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

void use_fuzz_platform()
{
    platform = default_platform();
    platform.exit_process = throw_exit;
    platform.read_input = read_fuzz_input;
    platform.input_ended = fuzz_input_ended;
}

void set_fuzz_input(const std::uint8_t* data, std::size_t size)
{
    input = {data, size, 0, false};
}

void silence_stdout()
{
    static bool done = false;
    if (!done && std::freopen("/dev/null", "w", stdout))
        done = true;
}

std::FILE* null_stream(const char* mode) { return std::fopen("/dev/null", mode); }

void reset_program_state()
{
    if (output.output_stream)
        platform.close_stream(output.output_stream);
    if (output.printer_stream)
        platform.close_printer(output.printer_stream);
    output = {};
    release_database();
    shell = {};
    dates = {};
}

const std::string& fixture_root()
{
    static fixture made;
    return made.root;
}

std::FILE* stream_of_bytes(const std::uint8_t* data, std::size_t size)
{
    static int file = -1;
    if (file < 0) {
        file = memfd_create("kav-fuzz-data", MFD_CLOEXEC);
        if (file < 0)
            std::abort();
    }
    if (ftruncate(file, 0) != 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t n = pwrite(file, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    // A descriptor of its own, with its own file position.
    std::string name = "/proc/self/fd/" + std::to_string(file);
    int handle = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        std::abort();
    std::FILE* stream = fdopen(handle, "r");
    if (!stream)
        std::abort();
    return stream;
}

void check_built_record(const record_set& set, const built_record& record)
{
    std::string line = set.text.substr(record.offset, record.length);
    if (line.size() > static_cast<std::size_t>(max_line_length))
        __builtin_trap();
    for (char c : line)
        if (static_cast<unsigned char>(c) < ' ')
            __builtin_trap();
    std::string as_read = line + "\n";
    if ((is_redirect(as_read.c_str()) != 0) != (record.redirect != 0))
        __builtin_trap();

    char field[field_size];
    const int fields = record.redirect ? 2 : record_fields;
    for (int number = 1; number < fields; ++number) {
        get_field(line.c_str(), field, number);
        if (record_field_text(set, record, number) != field)
            __builtin_trap();
    }

    // The stored callsign and its plain form agree, and kav finds it.
    std::string_view stored = record_field_text(set, record, callsign);
    char again[stored_size];
    std::string plain = plain_form(stored);
    if (stored_form(plain, again) != 0 || std::string_view(again, stored_size) != stored)
        __builtin_trap();
    char working_copy[call_copy_size];
    std::snprintf(working_copy, sizeof working_copy, "%s", plain.c_str());
    char key_area[call_key_size] = {};
    search_request request;
    request.key = key_area;
    request.secondary_text = working_copy;
    set_call(request, key_area);
    if (request.key_length != 6 || match_call(request, as_read.c_str()) != 0)
        __builtin_trap();

    for (int type = 0; type < database_types; ++type) {
        sort_key(set, record, type);
        if (index_key(set, record, type).size() != static_cast<std::size_t>(index_key_lengths[type]))
            __builtin_trap();
    }
}
