// Memory on Windows: lasting blocks come from the C library's heap; large
// pages there need a privilege that a user's account does not have.
#include "platform/platform.h"

#include <cstdlib>

void* allocate_lasting(std::size_t size) { return std::malloc(size ? size : 1); }

void release_lasting(void* block) { std::free(block); }
