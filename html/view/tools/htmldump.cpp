// Prints the display list and title an HTML file gives, fed through the
// text/html stream as a network response would be.
//
//   html_dump [-d] [-c BYTES] FILE [URL]
//
// -d adds each element's words (fonts, links, image attributes); -c sets
// the block size the data arrives in (4096).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "html/engine/composer.h"
#include "html/engine/dump.h"
#include "html/view/htmlstream.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"

int main(int argc, char **argv) {
    bool detailed = false;
    int chunk = 4096;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        if (std::strcmp(argv[arg], "-d") == 0) detailed = true;
        else if (std::strcmp(argv[arg], "-c") == 0 && arg + 1 < argc)
            chunk = std::atoi(argv[++arg]);
        else break;
    }
    if (arg >= argc || chunk <= 0) {
        std::fprintf(stderr, "usage: html_dump [-d] [-c BYTES] FILE [URL]\n");
        return 2;
    }
    const char *path = argv[arg];
    std::string url = arg + 1 < argc ? argv[arg + 1] : std::string("file://") + path;
    FILE *file = std::fopen(path, "rb");
    if (!file) {
        std::perror(path);
        return 1;
    }

    BufferPool *pool = BUFPOOL_Create(4, 1, chunk < 256 ? 256 : chunk);
    HeaderList *request = nullptr;
    HDR_Add(&request, "X-URL", url.c_str(), -1);
    void *stream = nullptr;
    HTML_MediaHandlerTable.Create(nullptr, nullptr, &stream);
    HTML_MediaHandlerTable.Begin(stream, request, nullptr, 0, nullptr, nullptr);
    HTMLMediaObject *media = HTML_StreamDocument(stream);
    int hold = 0;
    for (;;) {
        Buffer *buffer = BUFPOOL_Get(pool);
        size_t n = std::fread(BUF_WritePtr(buffer), 1, static_cast<size_t>(chunk), file);
        if (n == 0) {
            BUF_Release(buffer);
            break;
        }
        BUF_Produce(buffer, static_cast<int>(n));
        if (HTML_MediaHandlerTable.Write(stream, 0, buffer, &hold) != 1) break;
    }
    std::fclose(file);
    HTML_MediaHandlerTable.End(stream, 1, &hold);
    HDR_Free(request);

    HTMLDocument *document = media->composer->document;
    std::printf("title: %s\n", document->title ? document->title : "(none)");
    std::printf("%s\n", HTML_DescribeDocument(document, detailed, "\n").c_str());
    HTML_FreeDocument(media);
    BUFPOOL_Free(pool);
    return 0;
}
