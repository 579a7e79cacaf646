// What the fuzz targets share: the end of the process turned into an
// exception that the target catches, standard input served from the fuzz
// data, output sent to the null device, a small fixture database, and the
// reset of the program's state between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Thrown where the program would end the process.
struct fuzz_exit {
    int status;
};

// The default platform table with exit_process throwing fuzz_exit and
// standard input read from the bytes given to set_fuzz_input.
void use_fuzz_platform();

// Standard input from now on: these bytes, then the end of input. The bytes
// must outlive the run.
void set_fuzz_input(const std::uint8_t* data, std::size_t size);

// Sends standard output to the null device (done once).
void silence_stdout();

// A stream on the null device.
std::FILE* null_stream(const char* mode);

// Closes every stream the program opened (output file, printer, data
// files), frees what the database layer took and resets every subsystem's
// state, so that a run leaves nothing behind for the next one.
void reset_program_state();

// A folder holding the fixture database in callbk/ and kavhelp.txt, made
// once per process from the records below and removed at its end.
const std::string& fixture_root();

// The fixture's record lines (kavbuild's input form).
extern const char fixture_records[];

// A stream reading the given bytes from a real file (so that seeking past
// the end behaves as on a disc). The stream is the caller's to close.
std::FILE* stream_of_bytes(const std::uint8_t* data, std::size_t size);

struct record_set;
struct built_record;

// Traps unless a record that kavbuild took reads back in kav as it was
// meant: the written line fits the line buffer with its line feed and
// holds no control character, kav's get_field gives the fields kavbuild
// recorded, the kind of line (normal or redirect) is the one kav's length
// test sees, the stored callsign is found by kav's callsign key of its
// plain form, and the sort and index keys of the four files can be made.
void check_built_record(const record_set& set, const built_record& record);
