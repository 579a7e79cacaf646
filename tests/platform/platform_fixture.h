// What the platform layer's tests share: the environment the platform sees,
// a temporary folder removed afterwards, files written and read whole, and
// the fixture that puts the default table back around every test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

// The environment the platform sees while a test runs.
struct fake_environment {
    std::vector<std::pair<std::string, std::string>> values;
};
inline fake_environment fake_env;

inline const char* fake_get_env(const char* name)
{
    for (auto& value : fake_env.values)
        if (value.first == name)
            return value.second.c_str();
    return nullptr;
}

class temp_dir {
public:
    temp_dir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kav-platform-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~temp_dir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file << content;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

inline std::string read_all(std::FILE* stream)
{
    std::string content;
    char chunk[512];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
        content.append(chunk, got);
    return content;
}

inline void write_script(const std::string& path, const std::string& body)
{
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

class Platform : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform = default_platform();
        fake_env = {};
        platform.get_env = fake_get_env;
        ASSERT_FALSE(folder.path().empty());
    }
    void TearDown() override { platform = default_platform(); }
    void set_env(const std::string& name, const std::string& value)
    {
        fake_env.values.emplace_back(name, value);
    }

    temp_dir folder;
};
