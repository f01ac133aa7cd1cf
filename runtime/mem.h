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

// Zero-filled pages straight from the system, faulted in only as they are
// first touched: for pools that grow in large steps and would otherwise pay
// for clearing memory twice. A size of whole 2 MB pages is given huge pages
// where the system has them. NULL when the system refuses (or size is 0).
void *MEM_AllocPages(size_t size);
// Returns pages of MEM_AllocPages; size as allocated. NULL is allowed.
void MEM_FreePages(void *pages, size_t size);
