// The hotlist and global history files: read, saved, and what was saved
// reads back into the same file byte for byte.
#include <cstdint>
#include <string>

#include "conductor/history.h"
#include "conductor/hotlist.h"
#include "conductor/prefs.h"
#include "fuzz/fuzz_support.h"

// Takes the hotlist and then the history through two rounds of load and save. The first save
// replaces the input file, the second round starts from it, and the two saves must be equal; the
// input itself may differ from both. The loaders take no path, so the preferences set once at
// startup have to lead them to the scratch files.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    PREFS_Initialize();
    // The defaults go in first, so that the scratch values below are the last ones given.
    PREFS_LoadConductorDefaults();
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Prefs_Directory", fuzz::ScratchDir().c_str());
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Hotlist_File", "hotlist.html");
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Global_History_File", "history.html");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string hotlist = fuzz::ScratchFile("hotlist.html"),
                             history = fuzz::ScratchFile("history.html"),
                             first = fuzz::ScratchFile("list-1"),
                             second = fuzz::ScratchFile("list-2");
    // The hotlist.
    fuzz::WriteFile(hotlist, data, size);
    HOTLIST_Load();
    // Saving must succeed whatever the loader made of a malformed file.
    fuzz::Check(HOTLIST_WriteFile(first.c_str()) == 0);
    std::string saved = fuzz::ReadFile(first);
    fuzz::WriteFile(hotlist, saved.data(), saved.size());
    HOTLIST_Load();
    fuzz::Check(HOTLIST_WriteFile(second.c_str()) == 0);
    fuzz::CheckSame(saved, fuzz::ReadFile(second));
    HOTLIST_FreeFolder(nullptr);

    // The history, every visit kept however old.
    fuzz::WriteFile(history, data, size);
    GHIST_Load();
    fuzz::Check(GHIST_WriteFile(first.c_str(), -1) == 0);
    saved = fuzz::ReadFile(first);
    fuzz::WriteFile(history, saved.data(), saved.size());
    GHIST_Load();
    // Both saves need the same age argument, or a visit dropped by only one of them would make the
    // files differ.
    fuzz::Check(GHIST_WriteFile(second.c_str(), -1) == 0);
    fuzz::CheckSame(saved, fuzz::ReadFile(second));
    GHIST_Free();
    return 0;
}
