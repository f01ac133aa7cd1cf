#include "runtime/mem.h"

#include <cstdlib>

void *MEM_Alloc(size_t size) { return std::malloc(size); }

void *MEM_Calloc(size_t count, size_t size) { return std::calloc(count, size); }

void *MEM_Realloc(void *block, size_t size) { return std::realloc(block, size); }

void MEM_Free(void *block) { std::free(block); }
