// Paths and drives on Windows: the program's paths are host paths. A drive
// letter names that real drive unless KAV_DRIVE_<L> roots it at a folder;
// a path from the root without a drive is on drive C, as on every host.
// Windows finds names in any case by itself.
#include "platform/platform.h"
#include "text.h"

#include "platform/host.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The folder that stands for the root of drive letter: KAV_DRIVE_<L> when
// it is set and not empty, else the drive's own root, "L:\".
std::string drive_root(char letter)
{
    std::string name = "KAV_DRIVE_";
    name += upper_char(letter);
    const char* root = platform.get_env(name.c_str());
    if (root && *root)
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
