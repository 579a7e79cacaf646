// The output folder: a probe that files can be written into it, the file a
// build locks, and the swap of a link from the old database to a new folder.
#include "swap.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "text.h"
#include "zip_points.h"

namespace {

constexpr char lock_mark[] = ".kavbuild-lock";

// The folders that a link of this name has been pointed at: NAME.kavbuild-N.
constexpr char generation_mark[] = ".kavbuild-";

long generation_of(const std::string& entry, const std::string& base)
{
    std::string prefix = base + generation_mark;
    if (entry.size() <= prefix.size() || entry.size() > prefix.size() + 9 ||
        entry.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const char* digits = entry.data() + prefix.size();
    const char* end = entry.data() + entry.size();
    long number = 0;
    auto [stop, error] = std::from_chars(digits, end, number);
    return is_digit(*digits) && error == std::errc{} && stop == end ? number : 0;
}

}  // namespace

// A database that a running kav may be reading is never changed in place:
// the output folder is a link to a folder of its own, and a rebuild writes
// a new folder beside it, carries over the other files of the old one (the
// help and start-up files, other packages), and re-points the link with one
// rename. The folder the link left stays until the next rebuild, so that a
// kav that has just resolved the link can still open its files; older ones
// are removed.
int write_and_swap(const record_set& set, const build_options& options, const std::string& out,
                   file_job (&jobs)[database_types], std::string& reason)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path link(out);
    fs::path parent = link.parent_path().empty() ? fs::path(".") : link.parent_path();
    std::string base = link.filename().string();
    fs::create_directories(parent, error);
    if (error) {
        reason = "cannot make the folder " + parent.string() + ": " + error.message();
        return -1;
    }
    long newest = 0;
    for (auto it = fs::directory_iterator(parent, error); !error && it != fs::directory_iterator();
         it.increment(error))
        newest = std::max(newest, generation_of(it->path().filename().string(), base));
    std::string fresh_name = base + generation_mark + std::to_string(newest + 1);
    fs::path fresh = parent / fresh_name;
    if (!fs::create_directory(fresh, error)) {
        reason = "cannot make the folder " + fresh.string() + ": " +
                 (error ? error.message() : std::string("it is there already"));
        return -1;
    }
    struct unfinished {
        fs::path folder;
        ~unfinished()
        {
            std::error_code ignored;
            if (!folder.empty())
                fs::remove_all(folder, ignored);
        }
    } guard{fresh};

    if (write_into_folder(set, options, fresh.string(), jobs, reason) != 0)
        return -1;

    fs::path current;
    if (fs::is_symlink(fs::symlink_status(link, error))) {
        fs::path target = fs::read_symlink(link, error);
        if (!error)
            current = target.is_absolute() ? target : parent / target;
    }
    if (!current.empty() && fs::is_directory(current, error)) {
        for (auto it = fs::directory_iterator(current, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            std::string name = it->path().filename().string();
            // A temporary of a build that was killed is not carried over.
            bool ours = name.find(temporary_mark) != std::string::npos;
            for (int type = 0; type < database_types && !ours; ++type)
                ours = same_any_case(name, data_file_name(options.package, type)) ||
                       same_any_case(name, index_file_name(options.package, type));
            if (!options.zip_points.empty())
                ours = ours || same_any_case(name, zip_points_file_name(options.package));
            if (ours)
                continue;
            std::error_code copy_error;
            fs::copy(it->path(), fresh / name,
                     fs::copy_options::recursive | fs::copy_options::create_hard_links, copy_error);
            if (copy_error) {
                fs::remove_all(fresh / name, copy_error);
                fs::copy(it->path(), fresh / name, fs::copy_options::recursive, copy_error);
            }
            if (copy_error) {
                reason = "cannot carry " + it->path().string() + " over into " + fresh.string() +
                         ": " + copy_error.message();
                return -1;
            }
        }
        if (error) {
            reason = "cannot read the folder " + current.string() + ": " + error.message();
            return -1;
        }
    }

    std::error_code ignored;
    fs::path pointer = parent / ("." + base + ".kavbuild-link-" + std::to_string(process_number()));
    fs::remove(pointer, error);
    fs::create_directory_symlink(fresh_name, pointer, error);
    if (!error) {
        fs::rename(pointer, link, error);
    } else if (current.empty() &&
               fs::symlink_status(link, ignored).type() == fs::file_type::not_found) {
        // Where the host makes no links (Windows, unless the user may), a
        // first build's folder takes the name itself; a rebuild then
        // writes into it, renaming its files into place one by one.
        error.clear();
        fs::rename(fresh, link, error);
    }
    if (error) {
        reason = "cannot point " + out + " at " + fresh.string() + ": " + error.message();
        fs::remove(pointer, error);
        return -1;
    }
    guard.folder.clear();

    // The new database stands: what is left is tidying, which the next
    // build does again should memory run out here.
    try {
        std::string kept = current.empty() ? std::string() : current.filename().string();
        std::vector<fs::path> older;
        for (auto it = fs::directory_iterator(parent, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            std::string name = it->path().filename().string();
            if (generation_of(name, base) > 0 && name != fresh_name && name != kept)
                older.push_back(it->path());
        }
        for (const fs::path& folder : older)
            fs::remove_all(folder, error);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

int check_output_folder(const std::string& directory, std::string& reason)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::absolute(directory, error);
    // A link is re-pointed at a new folder made beside it.
    if (fs::is_symlink(fs::symlink_status(folder, error)))
        folder = folder.parent_path();
    fs::path made;          // the outermost folder that did not exist
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        made = p;
        if (p == p.parent_path())
            break;
    }
    fs::create_directories(folder, error);
    if (error) {
        reason = "cannot make the folder " + directory + ": " + error.message();
        return -1;
    }
    std::string probe = (folder / (std::string(default_package) + temporary_suffix())).string();
    bool writable;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        writable = out.is_open() && (out << "x") && (out.flush(), static_cast<bool>(out));
    }
    int code = last_error();
    fs::remove(probe, error);
    if (!made.empty())
        fs::remove_all(made, error);
    if (!writable) {
        reason = "cannot write into the folder " + directory + ": " + error_text(code);
        return -1;
    }
    return 0;
}

std::string output_lock_path(const std::string& directory)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path out = fs::absolute(directory, error).lexically_normal();
    if (!out.has_filename())
        out = out.parent_path();
    // A real folder is written in place and is itself locked; a link is
    // re-pointed (and a missing folder made) by a rename in its parent,
    // where its lock file lies beside it.
    if (fs::is_directory(fs::symlink_status(out, error)) || !out.has_filename() ||
        out.filename() == "..")
        return out.string();
    std::string name = ".";
    name += out.filename().string();
    name += lock_mark;
    return (out.parent_path() / name).string();
}
