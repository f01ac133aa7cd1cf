// Maps used before they are defined are fetched through the parse-only
// stream, once per document, and the fetched document defines them.
#include "html/view/imagemap_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/engine/build_test_support.h"
#include "html/engine/imagemap.h"
#include "html/view/htmlstream.h"
#include "include/api_stream.h"
#include "include/api_view.h"
#include "include/load_request.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"

namespace {

// A host that records the loads it is asked for and keeps their sinks.
struct RecordingHost {
    std::vector<std::string> urls;
    // Parallel to `urls`: sinks[0] is the stream handed over with urls[0].
    std::vector<void *> sinks;
    // Below 1 the host refuses the load.
    int answer = 1;
};

int LoadURLWithArgs(void *host, void *, LoadRequest *load, intptr_t, intptr_t,
                    const API_Stream *stream, void *instance) {
    auto *h = static_cast<RecordingHost *>(host);
    EXPECT_EQ(stream, &HTML_MapFetchTable);
    // A refused load must not keep the instance, because the caller frees it then.
    if (h->answer < 1) return h->answer;
    h->urls.push_back(load->url);
    h->sinks.push_back(instance);
    return 1;
}

ViewHost MakeHost() {
    // The fetch calls no other slot, so the rest may stay null.
    ViewHost table = {};
    table.LoadURLWithArgs = LoadURLWithArgs;
    return table;
}

// The images that have a map, in document order; those without one are left out.
std::vector<HTMLElement *> MappedImages(HTMLDocument *document) {
    std::vector<HTMLElement *> images;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
        if (e->type == HTMLElementType::Image && e->image.map) images.push_back(e);
    }
    return images;
}

// Runs a fetched map document through the sink the host was handed.
void Deliver(void *sink, const char *url, const std::string &html) {
    BufferPool *pool = BUFPOOL_Create(2, 1, 4096);
    HeaderList *request = nullptr;
    HDR_Add(&request, "X-URL", url, -1);
    ASSERT_EQ(HTML_MapFetchTable.Begin(sink, request, nullptr, 0, nullptr, nullptr), 1);
    HTMLMediaObject *media = HTML_StreamDocument(sink);
    Buffer *buffer = BUFPOOL_Get(pool);
    BUF_Write(buffer, html.data(), static_cast<int>(html.size()));
    int hold = 0;
    HTML_MapFetchTable.Write(sink, 0, buffer, &hold);
    HTML_MapFetchTable.End(sink, 1, &hold);
    // The map it defined lives on in the store, so the document can go. It has to go before the
    // pool, whose buffer it holds as source.
    HTML_FreeDocument(media);
    HDR_Free(request);
    EXPECT_EQ(BUFPOOL_Free(pool), 1);
}

TEST(ImageMapFetch, AMapFromAnotherDocumentIsFetchedOnceAndDefinedByIt) {
    RecordingHost recorder;
    ViewHost host = MakeHost();
    {
        // The block ends before HTML_FreeAllMaps, because the images in the pages point at the
        // maps.
        auto page =
            BuildHtml("<img src=a.gif usemap=maps.html#nav><img src=b.gif usemap='maps.html#nav'>",
                      4096, "http://h/dir/page.html");
        auto images = MappedImages(page->document());
        ASSERT_EQ(images.size(), 2u);
        // Both spellings, quoted or not, lead to one map object.
        ASSERT_EQ(images[0]->image.map, images[1]->image.map);
        HTMLImageMap *map = images[0]->image.map;
        EXPECT_EQ(map->state, HTML_MAP_UNDEFINED);

        // Both calls answer 1, but the second finds the map claimed for this document and asks for
        // nothing.
        for (HTMLElement *image : images)
            EXPECT_EQ(HTML_FetchExternalMap(&host, &recorder, nullptr, page->document(), image), 1);
        // The relative name was resolved against the page: maps.html#nav in /dir/page.html gives
        // /dir/maps.html#nav.
        ASSERT_EQ(recorder.urls, std::vector<std::string>{"http://h/dir/maps.html#nav"});

        // The document arrives under its URL without the fragment; with the name `nav` it matches
        // the key of the waiting map, so that very object is filled in.
        Deliver(recorder.sinks[0], "http://h/dir/maps.html",
                "<map name=nav><area shape=rect coords='0,0,9,9' href=home.html></map>");
        EXPECT_EQ(map->state, HTML_MAP_DEFINED);
        // The point (5, 5) lies in the rectangle from 0 to 9, and home.html is resolved against
        // the document holding the map.
        EXPECT_STREQ(HTML_MapHitTest(map, 5, 5, nullptr), "http://h/dir/home.html");

        // Defined now: a later document using it fetches nothing.
        auto other =
            BuildHtml("<img src=c.gif usemap=maps.html#nav>", 4096, "http://h/dir/other.html");
        auto otherImages = MappedImages(other->document());
        ASSERT_EQ(otherImages.size(), 1u);
        EXPECT_EQ(
            HTML_FetchExternalMap(&host, &recorder, nullptr, other->document(), otherImages[0]), 1);
        EXPECT_EQ(recorder.urls.size(), 1u);
    }
    HTML_FreeAllMaps();
}

// Only the third image needs a load: the first one's map is defined in the page and the second has
// none.
TEST(ImageMapFetch, NothingToFetchAndFailedLoads) {
    RecordingHost recorder;
    ViewHost host = MakeHost();
    {
        auto page = BuildHtml(
            "<map name=here><area coords='0,0,5,5' href=x></map><img src=a.gif usemap=#here>"
            "<img src=plain.gif><img src=b.gif usemap=elsewhere.html#m>",
            4096, "http://h/page.html");
        HTMLDocument *document = page->document();
        // Collected without the map filter, so that the image without a map is tried too.
        std::vector<HTMLElement *> images;
        for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
            if (e->type == HTMLElementType::Image) images.push_back(e);
        }
        ASSERT_EQ(images.size(), 3u);
        EXPECT_EQ(HTML_FetchExternalMap(&host, &recorder, nullptr, document, images[0]),
                  1);  // defined
        EXPECT_EQ(HTML_FetchExternalMap(&host, &recorder, nullptr, document, images[1]),
                  1);  // no map
        EXPECT_TRUE(recorder.urls.empty());
        // Refused before the map is claimed; were it claimed here, the next call would answer 1
        // without reaching the host.
        EXPECT_EQ(HTML_FetchExternalMap(nullptr, &recorder, nullptr, document, images[2]),
                  RC_BAD_ARGUMENT);

        recorder.answer = -1;  // the host cannot start the load: its sink is freed here
        EXPECT_EQ(HTML_FetchExternalMap(&host, &recorder, nullptr, document, images[2]),
                  RC_LOW_MEMORY);
        EXPECT_TRUE(recorder.urls.empty());
    }
    HTML_FreeAllMaps();
}

}  // namespace
