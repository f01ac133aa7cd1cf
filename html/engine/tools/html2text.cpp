// Renders an HTML file as the browser saves it as text: wrapped at 72
// columns, lists indented with tabs and bullets, rules as hyphens.
//
//   html2text [-w WIDTH] [-b BLOCK] FILE
//
// The page is laid out at WIDTH pixels (default 640) in a font of fixed
// advance, as a view would lay it out while it arrives in blocks of BLOCK
// bytes (default 4096); list indentation comes from that layout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "html/engine/plaintext.h"
#include "runtime/textbuf.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: html2text [-w WIDTH] [-b BLOCK] FILE\n");
    return 2;
}

// Writes the text as it is rendered and remembers its last byte.
struct Output {
    std::FILE* file;
    char last;
};

int WriteText(const char* bytes, int32_t length, void* data)
{
    Output* out = static_cast<Output*>(data);
    if (length <= 0)
        return 0;
    out->last = bytes[length - 1];
    return std::fwrite(bytes, 1, static_cast<size_t>(length), out->file) == static_cast<size_t>(length) ? 0 : -1;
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
    std::FILE* file = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
    if (!file) {
        std::perror(name);
        return 1;
    }

    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
    std::string url = std::string("file://") + name;
    HTMLLayoutView view;
    // Read as it is parsed: the document keeps what it needs of the page.
    HTMLMediaObject* media = HTML_BuildAndLayoutFile(file, url.c_str(), block, width, 1, &view);
    const bool unread = std::ferror(file) != 0;
    if (file != stdin)
        std::fclose(file);
    if (!media) {
        if (unread)
            std::perror(name);
        else
            std::fprintf(stderr, "html2text: out of memory\n");
        return 1;
    }
    // Written as it is rendered: the text is never held whole.
    Output out = {stdout, '\n'};
    int status = HTML_WriteDocumentText(view.document, WriteText, &out) == 0 ? 0 : 1;
    if (status == 0 && out.last != '\n')
        std::fputc('\n', stdout);
    HTML_FreeDocument(media);
    HTML_FreeFontCache();
    HTML_FreeDefaultStyleSheet();
    return status;
}
