// The external viewers file: merged over the defaults, saved, and the saved
// table read back over the defaults saves byte for byte the same.
#include <cstdint>
#include <cstdio>
#include <string>

#include "conductor/mime.h"
#include "conductor/prefs.h"
#include "fuzz/fuzz_support.h"
#include "shell/viewers.h"

namespace {

void FreshTable() {
    MIME_Terminate();
    Viewers_free();
    MIME_Initialize();
    Viewers_addDefaults();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    PREFS_Initialize();
    PREFS_LoadConductorDefaults();
    MIME_SetViewerFile(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = fuzz::ScratchFile("viewers-in"),
                             first = fuzz::ScratchFile("viewers-1"),
                             second = fuzz::ScratchFile("viewers-2");
    fuzz::WriteFile(in, data, size);
    FreshTable();
    Viewers_load(in.c_str());
    fuzz::Check(Viewers_saveTo(first.c_str()) == 1);
    FreshTable();
    Viewers_load(first.c_str());
    fuzz::Check(Viewers_saveTo(second.c_str()) == 1);
    fuzz::CheckSame(fuzz::ReadFile(first), fuzz::ReadFile(second));
    MIME_Terminate();
    Viewers_free();
    return 0;
}
