// The browser program's allocator: the C library's, with one more try for
// an allocation that fails, once the address-space reserve is given back
// for it (MEM_AllocationFailed). Every library's allocations come here, the
// toolkit's above all, which ends the program when one fails. Not built
// with the sanitizers, which keep an allocator of their own.
#include <stddef.h>

#include "runtime/mem.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);

void *malloc(size_t size) {
    void *block = __libc_malloc(size);
    if (!block && size && MEM_AllocationFailed()) block = __libc_malloc(size);
    return block;
}

void *calloc(size_t count, size_t size) {
    void *block = __libc_calloc(count, size);
    if (!block && count && size && MEM_AllocationFailed()) block = __libc_calloc(count, size);
    return block;
}

void *realloc(void *block, size_t size) {
    void *grown = __libc_realloc(block, size);
    if (!grown && size && MEM_AllocationFailed()) grown = __libc_realloc(block, size);
    return grown;
}

void free(void *block) { __libc_free(block); }
}
