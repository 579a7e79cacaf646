// A fresh folder under the system's temporary folder for the builder's
// tests, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "host_support.h"

struct scratch_folder {
    std::string path;   // empty when no folder could be made
    scratch_folder()
    {
        path = make_temp_folder("kavbuild-test-");
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path + "/" + name, std::ios::binary) << text;
    }
};
