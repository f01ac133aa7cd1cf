// The custom URL menu file ("keyword = value" lines naming the menu, its
// titles, URLs and separators), read as at start-up.
#include <cstdint>
#include <string>

#include "conductor/prefs.h"
#include "fuzz/fuzz_support.h"
#include "ui/windows/custommenu.h"
#include "ui/windows/winshell.h"

namespace {

// The menu file's name is used as it is.
const char *FromHome(const char *path) { return path; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    PREFS_Initialize();
    PREFS_LoadConductorDefaults();
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Custom_URL_Menu_File",
                    fuzz::ScratchFile("menu").c_str());
    static WinShellServices shell{};
    shell.FromHome = FromHome;
    WIN_Install(&shell);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::WriteFile(fuzz::ScratchFile("menu"), data, size);
    CUSTOMMENU_Load();
    CUSTOMMENU_Count();
    CUSTOMMENU_Free();
    return 0;
}
