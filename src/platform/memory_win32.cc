// Memory on Windows: lasting blocks come from the C library's heap (large
// pages there need a privilege that a user's account does not have), and
// views of files are mapped by the system. Windows refuses to cut short a
// file while a view of it is mapped, so a view never loses its bytes.
#include "platform/platform.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/host.h"

void* allocate_lasting(std::size_t size) { return std::malloc(size ? size : 1); }

void release_lasting(void* block) { std::free(block); }

namespace {

// Whether the file can be mapped for its first size bytes.
bool mappable(HANDLE file, std::uint64_t size)
{
    LARGE_INTEGER file_size;
    return platform.read_handle == read_handle_host && size > 0 && size <= SIZE_MAX &&
           file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK &&
           GetFileSizeEx(file, &file_size) && file_size.QuadPart >= 0 &&
           static_cast<std::uint64_t>(file_size.QuadPart) >= size;
}

}  // namespace

bool can_map_view(int handle, std::uint64_t size)
{
    int saved_errno = errno;
    bool can = mappable(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), size);
    errno = saved_errno;
    return can;
}

const char* map_view(int handle, std::uint64_t size)
{
    // A failed attempt leaves the last error as it was: the caller reads
    // the file instead and reports what that reading finds.
    int saved_errno = errno;
    const char* view = nullptr;
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (mappable(file, size)) {
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping) {
            view = static_cast<const char*>(
                MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size)));
            CloseHandle(mapping);   // the view keeps the mapping
        }
    }
    errno = saved_errno;
    return view;
}

int view_lost(const char*) { return 0; }

void unmap_view(const char* view)
{
    if (view)
        UnmapViewOfFile(view);
}
