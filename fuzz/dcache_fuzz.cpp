// Disk cache index files: the main index (whose entries need their data
// files) and a read-only one with URL-prefix aliases, looked up, written
// back at exit; the written index reads back and writes the same again.
#include <cstdint>
#include <string>

#include "conductor/diskcache.h"
#include "conductor/prefs.h"
#include "fuzz/fuzz_support.h"
#include "runtime/mem.h"

namespace {

void Start() {
    DCACHE_Reset();
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Root_Directory", fuzz::ScratchDir().c_str());
    DCACHE_Options.SetOption("main_cache_dir", (fuzz::ScratchDir() + "/cache/").c_str());
    DCACHE_Start();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    PREFS_Initialize();
    PREFS_LoadConductorDefaults();
    PREFS_RegisterHandler(PREFS_VENDOR, "Disk_Cache", &DCACHE_Options);
    Start();
    DCACHE_Lookup("http://make/the/directory", nullptr, nullptr, nullptr);
    DCACHE_Reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string main = fuzz::ScratchFile("cache/main.ndx"),
                             other = fuzz::ScratchFile("other.ndx");
    fuzz::WriteFile(main, data, size);
    fuzz::WriteFile(other, data, size);
    Start();
    DCACHE_ReadIndex(other.c_str(), 0);
    int type = 0;
    int64_t length = 0;
    char *path = nullptr;
    for (const char *url : {"http://host/", "http://host/dir/page.html", "file:/", "ftp://h/"}) {
        DCACHE_Lookup(url, &type, &length, &path);
        MEM_Free(path);
        path = nullptr;
        MEM_Free(DCACHE_MapAliasURL(url));
    }
    DCACHE_Terminate();
    std::string first = fuzz::ReadFile(main);

    Start();
    DCACHE_Lookup("http://host/", nullptr, nullptr, nullptr);
    DCACHE_Terminate();
    fuzz::CheckSame(first, fuzz::ReadFile(main));
    DCACHE_Reset();
    return 0;
}
