// The licence files' input: the members of a folder, found in any case, or
// of a zip archive through the archive's host file; the sources checked
// before the long reads.
#include "licence_input.h"

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>

#include "platform/platform.h"
#include "text.h"

namespace {

// The error_code overload does not throw, and a path that does not exist also gives false. Such a
// source goes on to the archive branch, where open_member's own check for existence reports it.
bool is_folder(const std::string& source)
{
    std::error_code error;
    return std::filesystem::is_directory(source, error);
}

// Finds name in folder, also written in another case (en.dat for EN.dat).
std::string find_input(const std::string& folder, const std::string& name)
{
    // The exact spelling is tried first, so it wins over a variant in another case without the
    // folder being listed.
    std::filesystem::path exact = std::filesystem::path(folder) / name;
    std::error_code error;
    if (std::filesystem::exists(exact, error))
        return exact.string();
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (same_any_case(it->path().filename().string(), name))
            return it->path().string();
    }
    // With no match the exact path is still returned, so that the caller's open fails and its
    // message names the file looked for.
    return exact.string();
}

// The three members of a source as they lie in it: their size in bytes in
// all, and refused (-1 with the reason) when a name stands twice (HD.dat in
// two folders of an archive, or HD.dat and hd.dat in a folder), since which
// one is meant is not certain.
int scan_members(const std::string& source, long long& bytes, std::string& reason)
{
    // The index k ties names to found: found[0] gathers what matches HD.dat, found[1] EN.dat,
    // found[2] AM.dat.
    const char* names[] = {"HD.dat", "EN.dat", "AM.dat"};
    std::vector<std::string> found[3];
    bytes = 0;
    // The match is on the name without folders, while the path is kept in full for the message:
    // a/HD.dat and b/hd.dat both land in found[0], and both sizes count.
    auto take = [&](std::string_view base, const std::string& path, long long size) {
        for (int k = 0; k < 3; ++k)
            if (same_any_case(base, names[k])) {
                found[k].push_back(path);
                bytes += size;
            }
    };
    if (is_folder(source)) {
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(source, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            // A separate error code, because the loop's condition tests error: an entry whose size
            // cannot be had counts 0 bytes and the listing goes on.
            std::error_code ignored;
            auto size = std::filesystem::file_size(it->path(), ignored);
            take(it->path().filename().string(), it->path().filename().string(),
                 ignored ? 0 : static_cast<long long>(size));
        }
    } else {
        std::vector<archive_listing> members;
        if (scan_archive(source, members, reason) != 0)
            return -1;
        for (const archive_listing& member : members) {
            std::string_view base = member.path;
            std::size_t slash = base.find_last_of('/');
            if (slash != std::string_view::npos)
                base.remove_prefix(slash + 1);
            // This is the size of the unpacked member, so the totals of a folder and of an archive
            // can be compared.
            take(base, member.path, member.size);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (found[k].size() > 1) {
            reason = source + " holds " + names[k] + " twice (" + found[k][0] + " and " + found[k][1] +
                     "); which one to read is not certain";
            return -1;
        }
    return 0;
}

// The file name of a source, in small letters.
std::string base_name_of(const std::string& source)
{
    std::string name = std::filesystem::path(source).filename().string();
    for (char& c : name)
        c = lower_char(c);
    return name;
}

// Expects a name already in small letters, as base_name_of gives it: l_am_mon.zip passes,
// L_AM_MON.zip or an unpacked folder l_am_mon does not.
bool daily_name(const std::string& name)
{
    for (const char* day : {"sun", "mon", "tue", "wed", "thu", "fri", "sat"})
        if (name == std::string("l_am_") + day + ".zip")
            return true;
    return false;
}

}  // namespace

// Also releases an archive whose opening failed halfway, since open_archive_member leaves zip set
// when it returns -1. The ifstream closes itself.
member_input::~member_input()
{
    if (zip)
        close_archive_member(*this);
}

// Takes a fresh member: the archive's side assigns zip without closing an earlier one. Whether zip
// is set afterwards decides how read_member reads.
int open_member(const std::string& source, const char* name, member_input& member,
                std::string& reason)
{
    member.name = name;
    member.source = source;
    if (is_folder(source)) {
        member.shown = find_input(source, name);
        member.file.open(member.shown, std::ios::binary);
        if (!member.file.is_open()) {
            reason = "cannot read " + member.shown + ": " + error_text(last_error());
            return -1;
        }
        std::error_code error;
        auto size = std::filesystem::file_size(member.shown, error);
        // A size that cannot be had is no failure, as the file is already open; it stays 0, not
        // known.
        member.size = error ? 0 : static_cast<long long>(size);
        return 0;
    }
    member.shown = std::string(name) + " in " + source;
    std::error_code error;
    // Checked ahead of the archive library, so that a mistyped path is reported as a missing
    // source, whichever host file is built in.
    if (!std::filesystem::exists(source, error)) {
        reason = "cannot read " + source + ": " + error_text(ENOENT);
        return -1;
    }
    return open_archive_member(source, name, member, reason);
}

long read_member(member_input& member, char* buffer, std::size_t size, std::string& reason)
{
    if (member.zip)
        return read_archive_member(member, buffer, size, reason);
    member.file.read(buffer, static_cast<std::streamsize>(size));
    // Only bad() is a failure. A read that meets the end sets eof and fail but still delivers its
    // bytes: 10 bytes read through a buffer of 8 give 8, then 2, then 0.
    if (member.file.bad()) {
        reason = "cannot read " + member.shown + ": " + error_text(last_error());
        return -1;
    }
    return static_cast<long>(member.file.gcount());
}

// sources[0] is the full files and the others are updates, so the list must not be empty. Warnings
// leave the result 0; only a member that cannot be opened or stands twice gives -1.
int check_sources(const std::vector<std::string>& sources, std::vector<std::string>& warnings,
                  std::string& reason)
{
    std::vector<long long> sizes;
    for (const std::string& source : sources) {
        for (const char* name : {"HD.dat", "EN.dat", "AM.dat"}) {
            // Declared inside the loop, so each file or archive is closed again before the next is
            // opened.
            member_input member;
            if (open_member(source, name, member, reason) != 0)
                return -1;
        }
        long long bytes = 0;
        // Comes after the opens because scan_archive returns 0 even for an archive it cannot read
        // to the end; the opens are what report damage.
        if (scan_members(source, bytes, reason) != 0)
            return -1;
        // One total for each source in order, so sizes[i] belongs to sources[i].
        sizes.push_back(bytes);
    }
    const std::string full = base_name_of(sources[0]);
    if (daily_name(full))
        warnings.push_back(sources[0] + " is named as a daily update, yet it is read as the full "
                           "licence files (--uls): only the licences it holds are written");
    for (std::size_t i = 1; i < sources.size(); ++i) {
        // The name is tested before the size, so an update called l_amat.zip gets one warning, not
        // two, even when it is also larger than the full files.
        if (base_name_of(sources[i]) == "l_amat.zip")
            warnings.push_back(sources[i] + " is named as the weekly full files, yet it is applied "
                               "as a daily update (--uls-update)");
        else if (sizes[i] > sizes[0])
            warnings.push_back("update " + sources[i] + " (" + std::to_string(static_cast<long>(sizes[i])) +
                               " bytes) is larger than the full files " + sources[0] + " (" +
                               std::to_string(static_cast<long>(sizes[0])) +
                               " bytes); were the two given the wrong way round?");
    }
    return 0;
}
