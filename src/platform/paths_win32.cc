// Paths and drives on Windows: the program's paths are host paths. A drive
// letter names that real drive unless KAV_DRIVE_<L> roots it at a folder;
// a path from the root without a drive is on drive C, as on every host.
// Windows finds names in any case by itself.
#include "platform/platform.h"
#include "text.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/host.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The folder that stands for the root of drive letter: KAV_DRIVE_<L> when
// it is set and not empty, else the drive's own root, "L:\".
std::string drive_root(char letter)
{
    if (const char* root = named_drive_root(letter))
        return root;
    std::string own = "?:\\";
    own[0] = upper_char(letter);
    return own;
}

// root, a backslash and rest, each separator written as one backslash;
// a network root (\\server\share) keeps its two leading backslashes.
std::string join_root(const std::string& root, const std::string& rest)
{
    std::string joined;
    std::size_t start = 0;
    if (root.size() >= 2 && is_separator(root[0]) && is_separator(root[1])) {
        joined = "\\\\";
        start = 2;
    }
    std::string tail = root.substr(start) + "\\" + rest;
    for (char c : tail) {
        if (is_separator(c)) {
            if (!joined.empty() && joined.back() == '\\' && joined.size() > start)
                continue;
            c = '\\';
        }
        joined += c;
    }
    return joined;
}

}  // namespace

std::string host_path(const char* program_path)
{
    std::string path = program_path ? program_path : "";
    if (path.size() >= 2 && path[1] == ':') {
        if (!is_letter(path[0]))
            return {};
        return join_root(drive_root(path[0]), path.substr(2));
    }
    if (!path.empty() && is_separator(path[0]))
        return join_root(drive_root('C'), path);
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string find_host_file(const char* program_path) { return host_path(program_path); }

// A database folder that is a link is not re-pointed under a running kav on
// Windows, where kavbuild writes a rebuilt database into the folder file by
// file; files to read are found as any other.
void pin_folder_host(const char*) {}

std::string find_host_file_to_read(const char* program_path, const std::string*)
{
    return host_path(program_path);
}

std::string host_file_as_written(const char* program_path) { return host_path(program_path); }

// A folder inside a drive's root that KAV_DRIVE_<L> names is on drive L;
// any other on its own drive unless that drive is rooted elsewhere. One on
// a network path (\\server\share) has no drive letter, and so no program
// path.
std::string program_path_of_folder(const char* host_folder)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(host_folder, ec);
    if (ec)
        return {};
    std::string folder = absolute.lexically_normal().string();
    while (folder.size() > 3 && is_separator(folder.back()))
        folder.pop_back();
    auto same_letters = [](const std::string& a, const std::string& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (upper_char(a[i]) != upper_char(b[i]))
                return false;
        return true;
    };
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const char* named = named_drive_root(letter);
        if (!named)
            continue;
        std::string root = std::filesystem::path(named).lexically_normal().string();
        while (!root.empty() && is_separator(root.back()))
            root.pop_back();
        if (folder.size() > root.size() && is_separator(folder[root.size()]) &&
            same_letters(root, folder.substr(0, root.size())))
            return std::string(1, letter) + ":" + folder.substr(root.size());
    }
    if (folder.size() < 3 || folder[1] != ':' || folder[2] != '\\' ||
        named_drive_root(folder[0]))
        return {};
    return folder;
}

// The database installed with kav.exe lies beside it. A program on a
// network path (\\server\share) has no drive letter, and so no such folder.
std::string installed_folder_host()
{
    std::string name(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    std::size_t end = name.find_last_of('\\');
    if (end == std::string::npos || name.size() < 3 || name[1] != ':' || name[2] != '\\')
        return {};
    if (end < 3)
        return {};
    return name.substr(0, end);
}
