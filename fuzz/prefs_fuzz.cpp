// The preferences file: read into a fresh store and saved; the saved file
// read into another store saves every one of its lines again (their order
// follows the order in which the store met its keys, and an option the
// first save left out, a value with a line break in it, comes back empty).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "conductor/prefs.h"
#include "fuzz/fuzz_support.h"
#include "shell/prefsfile.h"

namespace {

int Ignore(const char *, const char *) { return 1; }
const API_Options kHandler = {Ignore, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void FreshStore() {
    PREFS_Terminate();
    PREFS_Initialize();
    PREFS_RegisterHandler(PREFS_VENDOR, "HTML", &kHandler);
    PREFS_LoadConductorDefaults();
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Prefs_Directory", fuzz::ScratchDir().c_str());
}

void ReadAll(const std::string &path) {
    PREFS_ReadFile(PREFS_VENDOR, PREFS_BROWSER, &CD_ConductorOptions, path.c_str());
    PREFS_ReadFile(PREFS_VENDOR, "HTML", &kHandler, path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static PrefsServices services{};
    PREFSFILE_FillServices(&services);
    services.AddCacheIndex = nullptr;
    services.AddCacheAlias = nullptr;
    services.diskCacheOptions = nullptr;
    PREFS_SetServices(&services);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string in = fuzz::ScratchFile("prefs-in"),
                             first = fuzz::ScratchFile("prefs-1"),
                             second = fuzz::ScratchFile("prefs-2");
    fuzz::WriteFile(in, data, size);
    FreshStore();
    ReadAll(in);
    std::remove(first.c_str());
    fuzz::Check(PREFS_WriteFileTo(first.c_str()) == 1);
    FreshStore();
    ReadAll(first);
    std::remove(second.c_str());
    fuzz::Check(PREFS_WriteFileTo(second.c_str()) == 1);
    std::vector<std::string> saved = fuzz::SortedLines(fuzz::ReadFile(first));
    std::vector<std::string> again = fuzz::SortedLines(fuzz::ReadFile(second));
    fuzz::CheckIncludes(again, saved);
    PREFS_Terminate();
    return 0;
}
