// End-to-end harness: runs a built program with arguments, a clean
// environment and standard input in a folder, and captures what it wrote.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct run_result {
    std::string out;
    std::string err;
    int status = -1;      // exit status, or 128 + signal number
};

struct run_options {
    std::vector<std::string> args;       // after the program name
    std::vector<std::string> env;        // NAME=value, added to PATH and TZ
    std::string input;                   // standard input
    bool close_input = false;            // standard input closed, not a pipe
    std::string directory;               // working directory; "" keeps ours
    int timeout_seconds = 30;            // killed after this
};

run_result run_program(const std::string& program, const run_options& options);

// kav and kavbuild of this build.
run_result run_kav(const run_options& options);
run_result run_kavbuild(const run_options& options);

// A fresh folder under the system's temporary folder, removed at the end.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file (relative to the folder), making its folders.
    std::string write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// Compiles record lines with kavbuild into folder/dir (made if missing);
// fails the current test when kavbuild does not succeed.
void build_database(const temp_folder& folder, const std::string& dir, const std::string& records,
                    const std::vector<std::string>& extra_args = {});

// A test with a database of record lines in C:\callbk (drive C mapped onto
// a fresh folder), running kav from the folder's subfolder work.
class drive_c_database : public testing::Test {
protected:
    void place_database(const std::string& records);
    run_result run(const std::string& input, const std::vector<std::string>& args = {});

    temp_folder folder;
    run_options options;
};
