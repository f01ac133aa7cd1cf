// Builds documents from HTML text the way the HTML stream does, for the
// builder's and composer's tests.
#pragma once

#include <memory>
#include <string>

#include "html/engine/builder.h"
#include "html/engine/dump.h"
#include "html/engine/parser.h"

struct BuiltDocument {
    HTMLMediaObject *media = nullptr;

    BuiltDocument() = default;
    BuiltDocument(const BuiltDocument &) = delete;
    BuiltDocument &operator=(const BuiltDocument &) = delete;
    ~BuiltDocument() { HTML_FreeDocument(media); }

    HTMLComposer *composer() const { return media->composer; }
    HTMLDocument *document() const { return media->composer->document; }
    std::string Dump(bool detailed = false) const {
        return HTML_DescribeDocument(document(), detailed, " ");
    }
    // The elements after the NewLine every document begins with and before
    // the end marker.
    std::string Body(bool detailed = false) const {
        std::string all = Dump(detailed);
        const std::string head = "NewLine ";
        const std::string tail = " EndOfDocument";
        if (all.compare(0, head.size(), head) == 0) all.erase(0, head.size());
        if (all.size() >= tail.size() &&
            all.compare(all.size() - tail.size(), tail.size(), tail) == 0)
            all.erase(all.size() - tail.size());
        return all;
    }
};

// Parses `html` in blocks of `chunk` bytes with an end of chunk after each
// and ends the document with `status` (1 complete, -1 or -5 aborted).
inline std::unique_ptr<BuiltDocument> BuildHtml(const std::string &html, size_t chunk = 4096,
                                                const char *url = "http://host/dir/page.html",
                                                int status = 1) {
    auto built = std::make_unique<BuiltDocument>();
    HTMLBuilder *builder = HTML_NewBuilder(url, &built->media);
    if (!builder) return built;
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    HTML_AttachParser(built->composer(), parser);
    for (size_t at = 0; at < html.size() && !parser->stopped; at += chunk) {
        size_t n = html.size() - at < chunk ? html.size() - at : chunk;
        HTML_ParseBlock(parser, html.data() + at, n);
        HTML_BuilderEndChunk(builder);
    }
    HTML_FreeOpenElements(parser);
    if (status == 1) HTML_BuilderFree(builder);
    else HTML_BuilderAbort(builder, status);
    HTML_AttachParser(built->composer(), nullptr);
    HTML_FreeParser(parser);
    return built;
}
