// Allocator wrappers: the only way the browser allocates. None of them
// reports anything on failure; each caller answers with its own
// out-of-memory result (as a rule -3) and leaves its data as it was.
#pragma once

#include <cstddef>

// A new uninitialised block, or NULL.
void *MEM_Alloc(size_t size);
// A zeroed block of count x size bytes, or NULL (also when the product
// overflows).
void *MEM_Calloc(size_t count, size_t size);
// The grown or moved block; NULL on failure with the old block still valid.
void *MEM_Realloc(void *block, size_t size);
// Frees a block of the three above; NULL is allowed.
void MEM_Free(void *block);
