// Writes the browser's pictures as the XPM files of an installation's
// pixmaps directory: the splash picture, the sixteen globe frames and the
// colour window icons. The build runs it to lay out the installation that
// a browser started from the build tree reads.
#include <X11/xpm.h>

#include <cstdio>
#include <string>

#include "ui/windows/pictures.h"

namespace {
#include "shell/splash.xpm"

bool Write(const std::string &dir, const std::string &name, const char *const *data) {
    const std::string path = dir + "/" + name;
    if (XpmWriteFileFromData(const_cast<char *>(path.c_str()), const_cast<char **>(data)) ==
        XpmSuccess)
        return true;
    fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: writepixmaps DIRECTORY\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = Write(dir, "_splash.xpm", splash_xpm);
    for (int i = 0; i < WIN_GLOBE_FRAME_COUNT; i++) {
        char name[16];
        snprintf(name, sizeof name, "globe%02d.xpm", i + 1);
        ok = Write(dir, name, WIN_GlobeXpm[i]) && ok;
    }
    // The black-and-white icon stays built in: a window manager wants it one
    // bit deep, and a file is read at the display's depth.
    ok = Write(dir, "icon32c.xpm", WIN_IconXpm32) && ok;
    ok = Write(dir, "icon64c.xpm", WIN_IconXpm64) && ok;
    return ok ? 0 : 1;
}
