// Helpers shared by the printing tests: running the independent checkers
// (the PostScript interpreter, python3), writing fixture files, and a
// PostScript job written into memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "print/fonts.h"
#include "print/ps_device.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace print_test {

// Runs a shell command (stopped after 60 seconds) and answers its output
// with its error output; *status gets the exit status when asked for.
inline std::string run(const std::string &command, int *status = nullptr) {
    return testsupport::RunCommand(command, 60, testsupport::Errors::Merge, status);
}

inline void writeFile(const std::string &path, const std::string &text) {
    testsupport::WriteFile(path, text);
}

// A PostScript job on a memory stream, its comments, prolog and page
// coordinates written as the print handler writes them; the pages are the
// test's to write through `device` and `out`.
struct MemoryJob {
    char *buffer = nullptr;
    size_t length = 0;
    FILE *out = nullptr;
    PS_Device device;

    MemoryJob() {
        out = open_memstream(&buffer, &length);
        PS_InitDevice(&device, out);
        std::fputs("%!PS-Adobe-1.0\n%%Pages: (atend)\n%%EndComments\nsave\n", out);
        PS_WriteProlog(out);
        std::fputs("%%\n%%EndProlog\n%%\n792 setupcoords\n", out);
    }
    MemoryJob(const MemoryJob &) = delete;
    MemoryJob &operator=(const MemoryJob &) = delete;
    ~MemoryJob() {
        if (out) Finish();
    }
    // Closes the stream and lets go of the fonts; the PostScript written.
    std::string Finish() {
        std::fclose(out);
        out = nullptr;
        PS_FreeFonts(&device);
        PRINT_UnloadFonts();
        std::string postscript(buffer, length);
        std::free(buffer);
        buffer = nullptr;
        return postscript;
    }
};

// The text ghostscript's txtwrite reads from the PostScript, with its error
// output; *status gets the exit status.
inline std::string GhostscriptText(const std::string &postscript, int *status) {
    testsupport::TempFile file("ostrel-print-");
    testsupport::WriteFile(file.path, postscript);
    return run(
        "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- " + file.path,
        status);
}

}  // namespace print_test
