// Memory on POSIX hosts: blocks that last until the process ends, carved
// from regions aligned to huge pages.
#include "platform/platform.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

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

struct memory_state {
    lasting_region regions[max_lasting_regions];
    lasting_region* current_region;       // the one new blocks are carved from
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
