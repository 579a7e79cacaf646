// Memory on POSIX hosts: blocks that last until the process ends, carved
// from regions aligned to huge pages, and read-only views of files mapped
// from the page cache, kept from ending the process with SIGBUS when their
// file is cut short under them.
#include "platform/platform.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/host.h"

namespace {

constexpr std::size_t huge_page_size = std::size_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer_on = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer_on = true;
#else
constexpr bool address_sanitizer_on = false;
#endif
#else
constexpr bool address_sanitizer_on = false;
#endif
constexpr std::size_t lasting_threshold = std::size_t{64} << 10;  // smaller blocks come from malloc
constexpr std::size_t lasting_alignment = 64;
constexpr int max_lasting_regions = 16;

// A region of lasting blocks, aligned to a huge page and a whole number of
// them long; blocks are carved from its start.
struct lasting_region {
    char* base;            // null when the slot is free
    std::size_t size;
    std::size_t used;
    int blocks;            // blocks not yet released
};

constexpr int max_views = 16;

// A view of a file. The fault handler reads the slots, so they are atomic
// and set before the view is handed out.
struct file_view {
    std::atomic<char*> base;   // null when the slot is free
    std::size_t length;        // whole pages
    std::atomic<int> lost;     // the file was cut short under the view
};

struct memory_state {
    lasting_region regions[max_lasting_regions];
    lasting_region* current_region;       // the one new blocks are carved from
    file_view views[max_views];
    int catching_bus_errors;
    struct sigaction saved_bus_error;     // SIGBUS as it was before the first view
};
memory_state memory;

// A new region for at least size bytes: mapped with a huge page's slack,
// trimmed to an aligned start, and advised for huge pages (a host without
// them backs it with small pages all the same).
lasting_region* new_lasting_region(std::size_t size)
{
    lasting_region* slot = nullptr;
    for (lasting_region& candidate : memory.regions)
        if (!slot && !candidate.base)
            slot = &candidate;
    if (!slot)
        return nullptr;
    std::size_t region_size = (size + huge_page_size - 1) / huge_page_size * huge_page_size;
    std::size_t mapped = region_size + huge_page_size;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return nullptr;
    char* start = static_cast<char*>(map);
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    std::size_t head = (huge_page_size - address % huge_page_size) % huge_page_size;
    if (head)
        munmap(start, head);
    if (huge_page_size - head)
        munmap(start + head + region_size, huge_page_size - head);
#ifdef MADV_HUGEPAGE
    madvise(start + head, region_size, MADV_HUGEPAGE);
#endif
    *slot = {start + head, region_size, 0, 0};
    return slot;
}

}  // namespace

void* allocate_lasting(std::size_t size)
{
    // Under the address sanitizer every block comes from malloc, so that a
    // read or write past a key table is still caught.
    if (size < lasting_threshold || address_sanitizer_on)
        return std::malloc(size ? size : 1);
    if (size > SIZE_MAX - 2 * huge_page_size)
        return nullptr;
    std::size_t rounded = (size + lasting_alignment - 1) / lasting_alignment * lasting_alignment;
    lasting_region* region = memory.current_region;
    if (!region || region->size - region->used < rounded) {
        region = new_lasting_region(rounded);
        if (!region)
            return std::malloc(size);
        memory.current_region = region;
    }
    char* block = region->base + region->used;
    region->used += rounded;
    ++region->blocks;
    return block;
}

void release_lasting(void* block)
{
    char* p = static_cast<char*>(block);
    for (lasting_region& region : memory.regions) {
        if (!region.base || p < region.base || p >= region.base + region.size)
            continue;
        if (--region.blocks == 0) {
            munmap(region.base, region.size);
            if (memory.current_region == &region)
                memory.current_region = nullptr;
            region = {};
        }
        return;
    }
    std::free(block);
}

namespace {

std::size_t page_size()
{
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// A touch of a view's page that its file no longer holds raises SIGBUS. The
// whole view is then replaced by zero pages, so the touching code goes on
// reading zeros and ends as on any other bytes; whoever searched the view
// asks view_lost afterwards and reports. Only calls that are safe in a
// signal handler are made here.
void on_bus_error(int, siginfo_t* info, void*)
{
    int saved_errno = errno;
    char* address = static_cast<char*>(info->si_addr);
    for (file_view& view : memory.views) {
        char* base = view.base.load();
        if (!base || address < base || address >= base + view.length)
            continue;
        view.lost.store(1);
        if (mmap(base, view.length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            errno = saved_errno;
            return;
        }
        break;
    }
    // No view's fault, or no way to mend it: the fault comes again on return
    // and meets what handled SIGBUS before the views.
    sigaction(SIGBUS, &memory.saved_bus_error, nullptr);
    errno = saved_errno;
}

int catch_bus_errors()
{
    if (memory.catching_bus_errors)
        return 1;
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &memory.saved_bus_error) != 0)
        return 0;
    memory.catching_bus_errors = 1;
    return 1;
}

file_view* view_of(const char* view)
{
    if (!view)
        return nullptr;
    for (file_view& candidate : memory.views)
        if (candidate.base.load(std::memory_order_relaxed) == view)
            return &candidate;
    return nullptr;
}

}  // namespace

namespace {

// The free slot for a view of the first size bytes of the file, when the
// file can be mapped for it; null otherwise.
file_view* slot_to_map(int handle, std::uint64_t size)
{
    struct stat status;
    file_view* slot = nullptr;
    for (file_view& candidate : memory.views)
        if (!slot && !candidate.base.load())
            slot = &candidate;
    if (platform.read_handle == read_handle_host && slot && size > 0 && size <= SIZE_MAX &&
        fstat(handle, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
        static_cast<std::uint64_t>(status.st_size) >= size)
        return slot;
    return nullptr;
}

}  // namespace

bool can_map_view(int handle, std::uint64_t size)
{
    int saved_errno = errno;
    bool can = slot_to_map(handle, size) != nullptr;
    errno = saved_errno;
    return can;
}

const char* map_view(int handle, std::uint64_t size)
{
    // A failed attempt leaves the last error as it was: the caller reads
    // the file instead and reports what that reading finds.
    int saved_errno = errno;
    const char* view = nullptr;
    file_view* slot = slot_to_map(handle, size);
    if (slot && catch_bus_errors()) {
        std::size_t length = static_cast<std::size_t>(size);
        void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, handle, 0);
        if (map != MAP_FAILED) {
            std::size_t page = page_size();
            slot->length = (length + page - 1) / page * page;
            slot->lost.store(0);
            slot->base.store(static_cast<char*>(map));
            view = static_cast<const char*>(map);
        }
    }
    errno = saved_errno;
    return view;
}

int view_lost(const char* view)
{
    file_view* slot = view_of(view);
    if (!slot || !slot->lost.load())
        return 0;
    errno = EIO;
    return 1;
}

void unmap_view(const char* view)
{
    file_view* slot = view_of(view);
    if (!slot)
        return;
    munmap(slot->base.load(), slot->length);
    slot->base.store(nullptr);
}
