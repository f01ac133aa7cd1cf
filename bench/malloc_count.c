/* Counts a program's allocations until its first top-level window that is
 * not override-redirect is mapped, and writes the count to the file that
 * MALLOC_COUNT_OUT names. Loaded with LD_PRELOAD by startup_waits.py.
 *
 * The browser has an allocator of its own that calls the C library's
 * __libc_* functions, another program calls malloc: both are counted, each
 * allocation once. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

/* Goes up with each forwarded allocation call and never down, so it counts calls and not live
   blocks. */
static unsigned long g_count;
static int g_reported;
/* Set while dlsym runs. A wrapper that is entered then, and doesn't know its real function yet,
   must not call dlsym again. */
static int g_resolving;
/* dlsym may allocate before the real functions are known. */
static char g_early[65536];
static size_t g_earlyUsed;

/* Hands out pieces of g_early in order and never reuses them. Since static storage starts as
   zeros, the pieces also suit calloc. Sizes are rounded up to a multiple of 16, so 20 becomes 32;
   a full buffer gives NULL. */
static void *Early(size_t size) {
    size = (size + 15) & ~(size_t)15;
    if (g_earlyUsed + size > sizeof g_early) return NULL;
    void *block = g_early + g_earlyUsed;
    g_earlyUsed += size;
    return block;
}

/* These blocks never came from the C library, so the free functions must recognise them by address
   and leave them alone. */
static int IsEarly(void *block) {
    return (char *)block >= g_early && (char *)block < g_early + sizeof g_early;
}

static void *Next(const char *name) {
    g_resolving = 1;
    void *found = dlsym(RTLD_NEXT, name);
    g_resolving = 0;
    return found;
}

/* Defines a wrapper that looks up the real function on its first call and keeps it in a static
   pointer. `early` is evaluated only during a lookup, and that path returns before the count goes
   up, so early blocks are not counted. */
#define FORWARD(type, name, params, args, early)              \
    type name params {                                        \
        static type(*next) params;                            \
        if (!next) {                                          \
            if (g_resolving) return early;                    \
            next = (type(*) params)Next(#name);               \
        }                                                     \
        g_count++;                                            \
        return next args;                                     \
    }

FORWARD(void *, malloc, (size_t size), (size), Early(size))
FORWARD(void *, __libc_malloc, (size_t size), (size), Early(size))
FORWARD(void *, calloc, (size_t count, size_t size), (count, size), Early(count * size))
FORWARD(void *, __libc_calloc, (size_t count, size_t size), (count, size), Early(count * size))
FORWARD(void *, realloc, (void *block, size_t size), (block, size), NULL)
FORWARD(void *, __libc_realloc, (void *block, size_t size), (block, size), NULL)

void free(void *block) {
    static void (*next)(void *);
    if (!block || IsEarly(block)) return;
    if (!next) next = (void (*)(void *))Next("free");
    next(block);
}

void __libc_free(void *block) {
    static void (*next)(void *);
    if (!block || IsEarly(block)) return;
    if (!next) next = (void (*)(void *))Next("__libc_free");
    next(block);
}

static void Mapped(Display *display, Window window) {
    if (g_reported) return;
    /* Read before the Xlib calls below, whose own allocations would otherwise be included. */
    unsigned long count = g_count;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    XWindowAttributes attributes;
    if (!XQueryTree(display, window, &root, &parent, &children, &n)) return;
    if (children) XFree(children);
    if (parent != root || !XGetWindowAttributes(display, window, &attributes) ||
        attributes.override_redirect)
        return;
    /* Set before the file is opened, so later windows are ignored even if nothing could be
       written. */
    g_reported = 1;
    const char *path = getenv("MALLOC_COUNT_OUT");
    FILE *out = path ? fopen(path, "w") : NULL;
    if (out) {
        fprintf(out, "%lu\n", count);
        fclose(out);
    }
}

int XMapWindow(Display *display, Window window) {
    static int (*next)(Display *, Window);
    if (!next) next = (int (*)(Display *, Window))Next("XMapWindow");
    /* The window is mapped first and examined afterwards, so the caller gets the real result
       whatever Mapped finds. */
    int result = next(display, window);
    Mapped(display, window);
    return result;
}

/* Hooked as well because a program may show its first window this way. If both wrappers run for
   one window, g_reported keeps it to a single report. */
int XMapRaised(Display *display, Window window) {
    static int (*next)(Display *, Window);
    if (!next) next = (int (*)(Display *, Window))Next("XMapRaised");
    int result = next(display, window);
    Mapped(display, window);
    return result;
}
