// The database compiler: every check of the files to be written comes
// before the first is made; then the files are written into a real folder
// in place, or into a new one that a link is re-pointed at.
#include "builder.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

int write_database(const record_set& set, const build_options& options, std::string& reason)
{
    if (options.bytes_per_key < 1 || options.bytes_per_key > max_header_number) {
        reason = "bytes per key must be a number from 1 to 9999999";
        return -1;
    }
    if (!valid_package(options.package)) {
        reason = package_refusal(options.package);
        return -1;
    }
    const long line_end = options.crlf ? 2 : 1;
    const long per_key = options.bytes_per_key;

    // Every check comes before the first file is made. A file's size does
    // not depend on its order, so the checks need no sorting.
    file_job jobs[database_types];
    for (int type = 0; type < database_types; ++type) {
        file_job& job = jobs[type];
        job.type = type;
        long size = 0;
        for (const built_record& record : set.records)
            if (!record.redirect || type == callsign_type)
                size += record.length + line_end;
        job.size = size;
        // An index needs two keys to be searched; keys past the end of a
        // small file repeat its last key.
        job.numkeys = std::max(2L, (size + per_key - 1) / per_key);
        std::string name = data_file_name(options.package, type);
        if (job.numkeys > max_header_number) {
            reason = name + " would need " + std::to_string(job.numkeys) +
                     " index keys; at most 9999999 fit the index header (use a larger "
                     "--bytes-per-key)";
            return -1;
        }
        if ((job.numkeys - 1) * per_key > max_block_offset) {
            reason = name + " would be " + std::to_string(size) +
                     " bytes; its blocks lie beyond the 2147483647-byte reach of an index";
            return -1;
        }
    }

    namespace fs = std::filesystem;
    std::string out = options.directory;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    std::error_code error;
    // A source given by mistake (a daily in place of the weekly dump) must
    // not replace a whole database without a word.
    fs::path old_data = fs::path(out) / data_file_name(options.package, callsign_type);
    std::uintmax_t old_size = fs::file_size(old_data, error);
    if (!error && !options.allow_shrink &&
        static_cast<std::uintmax_t>(jobs[callsign_type].size) * 2 < old_size) {
        reason = "the new " + data_file_name(options.package, callsign_type) + " would be " +
                 std::to_string(jobs[callsign_type].size) + " bytes, less than half of the " +
                 std::to_string(old_size) + " bytes of the one in " + out +
                 " it replaces; nothing was written (give --allow-shrink to replace it all the same)";
        return -1;
    }
    error.clear();
    fs::file_status status = fs::symlink_status(out, error);
    // What a build killed before its end left behind goes first: its
    // temporary files in a real folder, its link beside the folder's link.
    fs::path parent = fs::path(out).parent_path();
    // The link's name built piece by piece: g++ 12 warns falsely
    // (-Wrestrict) of a literal added to a temporary string.
    std::string link_prefix(1, '.');
    link_prefix += fs::path(out).filename().string();
    link_prefix += ".kavbuild-link-";
    remove_stale_temporaries(parent.empty() ? "." : parent.string(), link_prefix);
    if (fs::is_directory(status)) {
        remove_stale_temporaries(out);
        return write_into_folder(set, options, out, jobs, reason);
    }
    if (fs::is_symlink(status) || status.type() == fs::file_type::not_found)
        return write_and_swap(set, options, out, jobs, reason);
    return write_into_folder(set, options, out, jobs, reason);
}
