// Renders an HTML file as the browser saves it as text: wrapped at 72
// columns, lists indented with tabs and bullets, rules as hyphens.
//
//   html2text [-w WIDTH] [-b BLOCK] FILE
//
// The page is laid out at WIDTH pixels (default 640) in a font of fixed
// advance, as a view would lay it out while it arrives in blocks of BLOCK
// bytes (default 4096); list indentation comes from that layout.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "html/engine/plaintext.h"
#include "runtime/bytebuf.h"
#include "runtime/textbuf.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: html2text [-w WIDTH] [-b BLOCK] FILE\n");
    return 2;
}

bool ReadFile(const char* name, std::string* out)
{
    std::FILE* file = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
    if (!file)
        return false;
    // Room for the whole file at once, not twice what it needs.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        out->reserve(static_cast<size_t>(info.st_size));
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        out->append(chunk, n);
    if (file != stdin)
        std::fclose(file);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int width = 640;
    size_t block = 4096;
    const char* name = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-w") == 0 && i + 1 < argc)
            width = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc)
            block = static_cast<size_t>(std::atol(argv[++i]));
        else if (!name)
            name = argv[i];
        else
            return Usage();
    }
    if (!name || width <= 0)
        return Usage();
    std::string html;
    if (!ReadFile(name, &html)) {
        std::perror(name);
        return 1;
    }

    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
    std::string url = std::string("file://") + name;
    HTMLLayoutView view;
    HTMLMediaObject* media =
        HTML_BuildAndLayout(html.data(), html.size(), url.c_str(), block, width, 1, &view);
    if (!media) {
        std::fprintf(stderr, "html2text: out of memory\n");
        return 1;
    }
    // The document holds what it needs of the page.
    std::string().swap(html);
    ByteBuffer* text = HTML_DocumentToText(view.document);
    int status = 0;
    if (text) {
        std::fwrite(BBUF_Data(text), 1, BBUF_Length(text), stdout);
        if (BBUF_Length(text) > 0 && BBUF_Data(text)[BBUF_Length(text) - 1] != '\n')
            std::fputc('\n', stdout);
        BBUF_Free(text);
    } else {
        status = 1;
    }
    HTML_FreeDocument(media);
    HTML_FreeFontCache();
    HTML_FreeDefaultStyleSheet();
    return status;
}
