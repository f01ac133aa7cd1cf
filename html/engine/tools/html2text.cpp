// Renders an HTML file as the browser saves it as text: wrapped at 72
// columns, lists indented with tabs and bullets, rules as hyphens.
//
//   html2text [-w WIDTH] [-b BLOCK] [-m] FILE
//
// The page is laid out at WIDTH pixels (default 640) in a font of fixed
// advance, as a view would lay it out while it arrives in blocks of BLOCK
// bytes (default 4096); list indentation comes from that layout. -m also
// writes to the standard error where the document's memory goes: the
// element records by kind, the text pool and the line table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "html/engine/composer.h"
#include "html/engine/dump.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "html/engine/plaintext.h"
#include "runtime/textbuf.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: html2text [-w WIDTH] [-b BLOCK] [-m] FILE\n");
    return 2;
}

struct KindTally {
    long count[256];
    long bytes[256];
};

void Tally(HTMLElement *element, void *data) {
    KindTally *tally = static_cast<KindTally *>(data);
    const auto kind = static_cast<uint8_t>(element->type);
    tally->count[kind]++;
    tally->bytes[kind] += element->slotWords * 8L;
}

double Megabytes(double bytes) { return bytes / (1 << 20); }

// The document's memory by where it goes, on the standard error.
void ReportMemory(HTMLDocument *document) {
    static KindTally tally;
    HTML_ForEachSlot(document->elements, Tally, &tally);
    long records = 0, slots = 0, mapped = 0;
    for (int kind = 0; kind < 256; kind++) {
        records += tally.bytes[kind];
        slots += tally.count[kind];
    }
    for (HTMLElementChunk *chunk = document->elements->first; chunk; chunk = chunk->next)
        mapped += chunk->size;
    std::fprintf(stderr, "elements: %ld records, %.1f MB (%.1f MB of chunks)\n", slots,
                 Megabytes(records), Megabytes(mapped));
    for (int kind = 0; kind < 256; kind++) {
        if (tally.count[kind] * 100 >= slots)  // kinds of 1 % or more
            std::fprintf(stderr, "  %-16s %8ld x %3ld bytes = %6.1f MB\n",
                         HTML_ElementTypeName(static_cast<HTMLElementType>(kind)),
                         tally.count[kind], tally.bytes[kind] / tally.count[kind],
                         Megabytes(tally.bytes[kind]));
    }
    std::fprintf(stderr, "text pool: %.1f MB used, %.1f MB allocated\n",
                 Megabytes(document->text.length), Megabytes(document->text.capacity));
    std::fprintf(stderr, "line table: %d lines of %zu bytes, %.1f MB used, %.1f MB allocated\n",
                 document->lineCount, sizeof(HTMLLine),
                 Megabytes(double(document->lineCount) * sizeof(HTMLLine)),
                 Megabytes(double(document->lineCapacity) * sizeof(HTMLLine)));
}

// Writes the text as it is rendered and remembers its last byte.
struct Output {
    std::FILE *file;
    char last;
};

int WriteText(const char *bytes, int32_t length, void *data) {
    Output *out = static_cast<Output *>(data);
    if (length <= 0) return 0;
    out->last = bytes[length - 1];
    return std::fwrite(bytes, 1, static_cast<size_t>(length), out->file) ==
                   static_cast<size_t>(length)
               ? 0
               : -1;
}

}  // namespace

int main(int argc, char **argv) {
    int width = 640;
    size_t block = 4096;
    bool memory = false;
    const char *name = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-w") == 0 && i + 1 < argc) width = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc)
            block = static_cast<size_t>(std::atol(argv[++i]));
        else if (std::strcmp(argv[i], "-m") == 0) memory = true;
        else if (!name) name = argv[i];
        else return Usage();
    }
    if (!name || width <= 0) return Usage();
    std::FILE *file = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
    if (!file) {
        std::perror(name);
        return 1;
    }

    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
    std::string url = std::string("file://") + name;
    HTMLLayoutView view;
    // Read as it is parsed: the document keeps what it needs of the page.
    HTMLMediaObject *media = HTML_BuildAndLayoutFile(file, url.c_str(), block, width, 1, &view);
    const bool unread = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (!media) {
        if (unread) std::perror(name);
        else std::fprintf(stderr, "html2text: out of memory\n");
        return 1;
    }
    if (memory) ReportMemory(view.document);
    // Written as it is rendered: the text is never held whole.
    Output out = {stdout, '\n'};
    int status = HTML_WriteDocumentText(view.document, WriteText, &out) == 0 ? 0 : 1;
    if (status == 0 && out.last != '\n') std::fputc('\n', stdout);
    HTML_FreeDocument(media);
    HTML_FreeFontCache();
    HTML_FreeDefaultStyleSheet();
    return status;
}
