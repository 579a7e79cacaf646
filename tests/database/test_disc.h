// A small disc in memory for the database tests: program paths name file
// contents. Index files are read through fake unbuffered handles that note
// every count asked for; data files open as temporary streams holding the
// same bytes, so seeking and line reading are the real ones.
#pragma once

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/faults.h"
#include "database/files.h"
#include "database/format.h"
#include "output/fault_report.h"
#include "output/settings.h"
#include "platform/platform.h"
#include "program_state.h"

// The database layer hands every fault back; kav's front end writes its
// message and ends the run. These do both, on the global database, so that
// a test sees what kav shows for a fault of each step.
inline void load_index(database_file& entry)
{
    database_fault fault;
    if (load_index(database, entry, fault) != 0)
        end_with_fault(fault);
}

inline void open_data_file(database_file& entry)
{
    database_fault fault;
    if (open_data_file(database, entry, fault) != 0)
        end_with_fault(fault);
}

inline void locate_database(const char* package, char probe_suffix, char drive,
                            const char* directory)
{
    database_fault fault;
    if (locate_database(database, package, probe_suffix, drive, directory, stdout, fault) != 0)
        end_with_fault(fault);
}

inline void checked_read(int handle, char* buffer, std::uint32_t count, const char* path,
                         const char* label)
{
    database_fault fault;
    if (read_exactly(handle, buffer, count, path, label, fault) != 0)
        end_with_fault(fault);
}

[[noreturn]] inline void io_error(const char* path, const char* label)
{
    database_fault fault;
    record_io_fault(fault, path, label);
    end_with_fault(fault);
}

inline char* alloc_memory(std::size_t size, const char* label)
{
    database_fault fault;
    char* block = try_alloc_memory(size, label, fault);
    if (!block)
        end_with_fault(fault);
    return block;
}

inline char* save_string(const char* text, const char* label)
{
    database_fault fault;
    char* copy = try_save_string(text, label, fault);
    if (!copy)
        end_with_fault(fault);
    return copy;
}

struct test_disc {
    std::map<std::string, std::string> files;   // program path -> bytes
    std::vector<std::string> tried;             // every path opened, in order
    struct handle_state {
        std::string bytes;
        std::size_t at = 0;
        bool open = true;
    };
    std::vector<handle_state> handles;
    std::vector<unsigned long> reads;           // every count asked of a handle
    long read_limit = -1;                       // when >= 0, the most a read returns
    int read_errno = 0;                         // errno left by a read at the end
};
inline test_disc disc;

constexpr int first_test_handle = 10;

inline int disc_open_handle(const char* path)
{
    disc.tried.push_back(path);
    auto found = disc.files.find(path);
    if (found == disc.files.end()) {
        errno = ENOENT;
        return -1;
    }
    disc.handles.push_back({found->second, 0, true});
    return first_test_handle + static_cast<int>(disc.handles.size()) - 1;
}

inline long disc_read_handle(int handle, void* buffer, unsigned long count)
{
    disc.reads.push_back(count);
    test_disc::handle_state& h = disc.handles.at(static_cast<std::size_t>(handle - first_test_handle));
    std::size_t left = h.bytes.size() - h.at;
    std::size_t n = count < left ? count : left;
    if (disc.read_limit >= 0 && n > static_cast<std::size_t>(disc.read_limit))
        n = static_cast<std::size_t>(disc.read_limit);
    h.bytes.copy(static_cast<char*>(buffer), n, h.at);
    h.at += n;
    if (n == 0)
        errno = disc.read_errno;
    return static_cast<long>(n);
}

inline int disc_close_handle(int handle)
{
    disc.handles.at(static_cast<std::size_t>(handle - first_test_handle)).open = false;
    return 0;
}

inline std::FILE* disc_open_stream(const char* path, const char*)
{
    disc.tried.push_back(path);
    auto found = disc.files.find(path);
    if (found == disc.files.end()) {
        errno = ENOENT;
        return nullptr;
    }
    std::FILE* stream = std::tmpfile();
    std::fwrite(found->second.data(), 1, found->second.size(), stream);
    std::rewind(stream);
    return stream;
}

inline int open_handles()
{
    int n = 0;
    for (const auto& h : disc.handles)
        n += h.open;
    return n;
}

// An empty disc in the platform table.
inline void use_test_disc()
{
    disc = {};
    platform.open_handle = disc_open_handle;
    platform.read_handle = disc_read_handle;
    platform.close_handle = disc_close_handle;
    platform.open_stream = disc_open_stream;
    // Nothing is installed on the test disc unless a test says so.
    platform.installed_folder = [] { return std::string(); };
}

// An index header: dataname, then the three numbers as texts, each
// at the start of its field, the rest NUL; a null text leaves a field empty.
inline std::string index_header(const char* dataname, const char* bytesperkey, const char* numkeys,
                                const char* keylen)
{
    std::string header(header_size, '\0');
    // A text longer than its field runs on into the next one.
    auto put = [&](std::size_t at, const char* text) {
        if (text)
            header.replace(at, std::string(text).size(), text);
    };
    put(dataname_offset, dataname);
    put(bytesperkey_offset, bytesperkey);
    put(numkeys_offset, numkeys);
    put(keylen_offset, keylen);
    header.resize(header_size);
    return header;
}

inline std::string index_file(long bytesperkey, const std::vector<std::string>& keys, int keylen)
{
    std::string file = index_header("TEST", std::to_string(bytesperkey).c_str(),
                                    std::to_string(keys.size()).c_str(),
                                    std::to_string(keylen).c_str());
    for (const std::string& key : keys) {
        std::string k = key;
        k.resize(static_cast<std::size_t>(keylen), '\0');
        file += k;
    }
    return file;
}

// Where a database on drive C in directory callbk keeps its files.
inline std::string disc_path(char type, const char* extension)
{
    return std::string("C:\\callbk\\callbk") + type + "." + extension;
}

// The location that locate_database would have set for drive C, callbk.
inline void place_database_on_c()
{
    database.drive_letter = 'C';
    database.data_directory = save_string("callbk", "Data Directory");
    database.package = "callbk";
}

// A database test: the structs reset and an empty disc in the platform
// table; what a test loaded is released at the end.
class disc_test : public testing::Test {
protected:
    void SetUp() override
    {
        reset_program_state();
        use_test_disc();
    }
    void TearDown() override
    {
        release_database();
        platform = default_platform();
    }
};

// Thrown by a swapped exit_process, so that a test can look at what was
// done before the process would have ended.
struct ended {
    int status;
};
