// End-to-end harness: the programs of this build, temporary folders and
// databases; run_program, which starts a program, is in harness_posix.cc
// and harness_win32.cc.
#include "e2e/harness.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host_support.h"

// Runs the built kav and kavbuild through run_program and gives tests the folders and databases
// those programs work on. A temp_folder owns its directory for as long as the object lives;
// build_database writes record lines into it and has kavbuild compile them. drive_c_database maps
// drive C onto such a folder, and its place_database comes before run, which reuses the
// environment and working directory set there.
run_result run_kav(const run_options& options) { return run_program(KAV_BINARY, options); }
run_result run_kavbuild(const run_options& options) { return run_program(KAVBUILD_BINARY, options); }

temp_folder::temp_folder()
{
    path_ = make_temp_folder("kav-test-");
}

temp_folder::~temp_folder()
{
    // With an error_code, remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::string temp_folder::write(const std::string& name, const std::string& content) const
{
    std::filesystem::path file = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
}

std::string temp_folder::read(const std::string& name) const
{
    std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void build_database(const temp_folder& folder, const std::string& dir, const std::string& records,
                    const std::vector<std::string>& extra_args)
{
    // The records lie beside the database folder, not in it: dir "callbk" gives callbk.records
    // next to callbk/.
    std::string input = folder.write(dir + ".records", records);
    std::filesystem::create_directories(std::filesystem::path(folder.path()) / dir);
    run_options options;
    options.args = {"-o", folder.path() + "/" + dir};
    options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
    options.args.push_back(input);
    run_result r = run_kavbuild(options);
    // ASSERT_EQ returns from this function only: the test is marked failed, but its caller carries
    // on.
    ASSERT_EQ(r.status, 0) << "kavbuild failed:\n" << r.err;
}

void drive_c_database::place_database(const std::string& records)
{
    build_database(folder, "callbk", records);
    folder.write("work/.keep", "");
    options.env = {"KAV_DRIVE_C=" + folder.path()};
    options.directory = folder.path() + "/work";
}

run_result drive_c_database::run(const std::string& input, const std::vector<std::string>& args)
{
    options.input = input;
    options.args = args;
    return run_kav(options);
}
