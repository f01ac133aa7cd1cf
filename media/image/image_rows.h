// Memory of decoded rows.
#pragma once

#include <cstddef>

// Asks the system to back the rows of a large image with large pages: a
// fresh image is touched row by row as it decodes, and small pages cost a
// fault every 4 KB. Does nothing for small blocks or where it is not known.
void IMAGE_AdviseLargeRows(void *rows, size_t bytes);

// Turns the advice on (the default) or off, for the benchmarks that weigh
// what it saves: a fresh large page costs one fault and one clearing of
// 2 MB, small ones a fault each.
void IMAGE_UseLargePages(bool on);
