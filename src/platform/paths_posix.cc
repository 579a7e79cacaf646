// Paths and drives on POSIX hosts: the program's drive-letter paths map onto
// host directories (a drive rooted by KAV_DRIVE_<L>, else / for C and
// /mnt/<l> for the others), and names are found case-insensitively the way
// discs carry them.
#include "platform/platform.h"
#include "text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/host.h"

namespace {

// The database folder as mapped, and the folder it was found to be once
// its links were followed (empty texts when none is pinned).
struct pinned_folder_state {
    char from[PATH_MAX];
    char to[PATH_MAX];
};
pinned_folder_state pinned_folder;

std::string drive_root(char letter)
{
    if (const char* root = named_drive_root(letter))
        return root;
    if (upper_char(letter) == 'C')
        return "/";
    std::string mount = "/mnt/";
    mount += lower_char(letter);
    return mount;
}

// Keeps entry in found when it equals name in any case and comes first in
// byte order of those seen.
void take_if_first(const char* entry, const std::string& name, std::string& found)
{
    if (same_any_case(entry, name) && (found.empty() || std::strcmp(entry, found.c_str()) < 0))
        found = entry;
}

// The entry of directory whose name equals name in any case; empty when
// there is none. Of several such entries the first in byte order is taken,
// so the choice does not depend on the directory's order.
std::string find_any_case(const std::string& directory, const std::string& name)
{
    const char* folder = directory.empty() ? "." : directory.c_str();
    std::string found;
#ifdef __linux__
    // Read straight into a small buffer: a start-up file that is not there
    // is looked for this way in two folders at every start, and opendir
    // would give each look a descriptor query and a buffer of 32 KiB.
    int handle;
    do
        handle = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return {};
    alignas(dirent64) char buffer[2048];
    for (;;) {
        ssize_t got = getdents64(handle, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
            take_if_first(entry->d_name, name, found);
            at += entry->d_reclen;
        }
    }
    close(handle);
#else
    DIR* dir = opendir(folder);
    if (!dir)
        return {};
    while (dirent* entry = readdir(dir))
        take_if_first(entry->d_name, name, found);
    closedir(dir);
#endif
    return found;
}

// The host path of an existing entry that host names when the case of its
// components is ignored. Components are taken as written wherever they
// exist; from the first one that cannot be found in any case on, the rest
// stays as written, so that opening it fails with the system's own error,
// or a file being created gets the name the program gave.
std::string find_on_disc(const std::string& host_name, bool known_missing = false)
{
    struct stat info;
    if (host_name.empty() || (!known_missing && (lstat(host_name.c_str(), &info) == 0 || errno != ENOENT)))
        return host_name;

    // Most often only the last name is missing (a start-up file that is not
    // there): where the folder exists as written, only it is looked through.
    std::size_t slash = host_name.find_last_of('/');
    if (slash == std::string::npos) {
        std::string match = find_any_case("", host_name);
        return match.empty() ? host_name : match;
    }
    if (slash > 0 && slash + 1 < host_name.size()) {
        std::string folder = host_name.substr(0, slash);
        if (lstat(folder.c_str(), &info) == 0) {
            std::string match = find_any_case(folder, host_name.substr(slash + 1));
            return match.empty() ? host_name : join_path(folder, match);
        }
    }

    std::string found;
    std::size_t position = 0;
    if (host_name[0] == '/') {
        found = "/";
        position = 1;
    }
    while (position < host_name.size()) {
        std::size_t end = host_name.find('/', position);
        if (end == std::string::npos)
            end = host_name.size();
        std::string name = host_name.substr(position, end - position);
        if (!name.empty()) {
            std::string candidate = join_path(found, name);
            if (lstat(candidate.c_str(), &info) != 0) {
                std::string match = errno == ENOENT ? find_any_case(found, name) : std::string();
                if (match.empty())
                    return join_path(found, host_name.substr(position));
                candidate = join_path(found, match);
            }
            found = candidate;
        }
        position = end + 1;
    }
    if (host_name.back() == '/' && found.back() != '/')
        found += '/';
    return found;
}

// A host folder as a program path, "L:\rest", on the first drive from C to
// Z whose root holds it; with drive C at the host root (KAV_DRIVE_C unset)
// that is C:\ and the host path whole. Empty when no drive holds it.
std::string program_folder(const std::string& folder)
{
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        std::string root = drive_root(letter);
        while (!root.empty() && root.back() == '/')
            root.pop_back();
        if (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
            folder[root.size()] == '/')
            return std::string(1, letter) + ":\\" + folder.substr(root.size());
    }
    return {};
}

}  // namespace

std::string program_path_of_folder(const char* host_folder)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(host_folder, ec);
    if (ec)
        return {};
    std::string folder = absolute.lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return program_folder(folder);
}

std::string join_path(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    if (directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// Runs of slashes are kept as one, so a drive root and a rest that both
// bring one (C:\/srv/callbook) make a plain host path.
std::string host_path(const char* program_path)
{
    std::string path = program_path ? program_path : "";
    for (char& c : path)
        if (c == '\\')
            c = '/';

    std::string joined;
    if (path.size() >= 2 && path[1] == ':') {
        if (!is_letter(path[0]))
            return {};
        joined = drive_root(path[0]) + "/" + path.substr(2);
    } else if (!path.empty() && path[0] == '/') {
        joined = drive_root('C') + path;
    } else {
        joined = path;
    }

    std::string host_name;
    host_name.reserve(joined.size());
    for (char c : joined)
        if (c != '/' || host_name.empty() || host_name.back() != '/')
            host_name += c;
    return host_name;
}

std::string find_host_file(const char* program_path)
{
    std::string host_name = host_path(program_path);
    if (host_name.empty())
        return {};
    return find_on_disc(host_name);
}

void pin_folder_host(const char* program_folder)
{
    pinned_folder.from[0] = '\0';
    pinned_folder.to[0] = '\0';
    std::string name = program_folder ? host_path(program_folder) : std::string();
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (name.empty() || name == "/" || name.size() >= sizeof pinned_folder.from)
        return;
    char* real = realpath(find_on_disc(name).c_str(), nullptr);
    if (!real)
        return;
    if (std::strlen(real) < sizeof pinned_folder.to) {
        std::memcpy(pinned_folder.from, name.c_str(), name.size() + 1);
        std::memcpy(pinned_folder.to, real, std::strlen(real) + 1);
    }
    std::free(real);
}

namespace {

// Whether a host name lies inside the pinned folder.
bool in_pinned_folder(const std::string& host_name)
{
    std::size_t length = std::strlen(pinned_folder.from);
    return length > 0 && host_name.size() > length &&
           host_name.compare(0, length, pinned_folder.from) == 0 && host_name[length] == '/';
}

}  // namespace

std::string find_host_file_to_read(const char* program_path, const std::string* missing)
{
    std::string host_name = host_path(program_path);
    if (host_name.empty())
        return {};
    // A folder pinned long ago may have been removed by a later rebuild:
    // then the name leads where it leads now.
    struct stat info;
    if (in_pinned_folder(host_name) && stat(pinned_folder.to, &info) == 0)
        host_name = pinned_folder.to + host_name.substr(std::strlen(pinned_folder.from));
    return find_on_disc(host_name, missing && *missing == host_name);
}

std::string host_file_as_written(const char* program_path)
{
    std::string host_name = host_path(program_path);
    if (in_pinned_folder(host_name))
        host_name = pinned_folder.to + host_name.substr(std::strlen(pinned_folder.from));
    return host_name;
}

// The build names the data folder as it lies from the folder of the
// programs (../share/kav for the usual bin and share), so that an installed
// tree finds its data whatever prefix it was installed under, and after it
// was moved.
#ifndef KAV_DATA_FROM_PROGRAM
#error "KAV_DATA_FROM_PROGRAM is set by the build from the installation folders"
#endif

std::string installed_folder_host()
{
    // The program's own file, its links followed by the system.
    char program[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return {};
    program[length] = '\0';
    std::string folder = program;
    std::size_t end = folder.find_last_of('/');
    if (folder[0] != '/' || end == std::string::npos)
        return {};
    folder.erase(end);
    std::filesystem::path data = join_path(folder, KAV_DATA_FROM_PROGRAM);
    folder = data.lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return program_folder(folder);
}
