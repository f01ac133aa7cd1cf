// Memory of decoded rows.
#pragma once

#include <cstddef>
#include <cstdint>

// Zeroed memory for the rows of an image, `bytes` long. A large image gets
// a mapping of its own that starts on a large-page boundary, advised onto
// large pages: a fresh image is touched row by row as it decodes, and small
// pages cost a fault every 4 KB. *mapped is then the length mapped (to give
// back to IMAGE_FreeRows); smaller images come from the heap (*mapped 0).
// NULL when out of memory.
uint8_t *IMAGE_AllocRows(size_t bytes, size_t *mapped);

// Gives back rows of IMAGE_AllocRows, or of the heap when `mapped` is 0.
// NULL is allowed.
void IMAGE_FreeRows(uint8_t *rows, size_t mapped);

// Asks the system to back a large block the program did not map itself
// with large pages, where whole large pages fit inside it. Does nothing for
// small blocks or where it is not known.
void IMAGE_AdviseLargeRows(void *rows, size_t bytes);

// Turns the large pages on (the default) or off, for the benchmarks that
// weigh what they save: a fresh large page costs one fault and one clearing
// of 2 MB, small ones a fault each.
void IMAGE_UseLargePages(bool on);
