// The text/html stream against the recording stand-in for the conductor's
// request services, and the handler's description and start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "html/engine/builder.h"
#include "html/engine/composer.h"
#include "html/engine/dump.h"
#include "html/engine/parser.h"
#include "html/view/htmlstream.h"
#include "include/api_document.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "testing/fake_request.h"

namespace {

// Fixture that drives a stream the way a loader would: Begin, Write with pool buffers, End. The
// document outlives its stream, so a test frees `media` itself after End, unless it destroyed it
// during the load.
class HtmlStream : public ::testing::Test {
  protected:
    void SetUp() override {
        // What the document counts when it is announced.
        fake.onReady = [this](void *document) {
            readyDocument = static_cast<HTMLMediaObject *>(document);
            // Counted inside the callback, since the parser adds elements once blocks are written
            // and a count taken later would prove nothing.
            elementsWhenReady = HTML_ElementCount(readyDocument->composer->document->elements);
            return 1;
        };
        pool = BUFPOOL_Create(4, 1, 4096);
    }
    // Runs after the test freed its document: blocks kept as the document's source go back to the
    // pool only then.
    void TearDown() override {
        HDR_Free(requestHeaders);
        HDR_Free(responseHeaders);
        EXPECT_EQ(BUFPOOL_Free(pool), 1) << "a block of the source was not given back";
    }

    // Gives the URL as the X-URL request header and the fake as request context. Both header lists
    // survive from one call to the next, so response headers are filled in beforehand and a test
    // that begins several streams resets requestHeaders.
    void *Begin(const char *url, const API_Stream &table = HTML_MediaHandlerTable,
                const API_Request *request = testsupport::FakeRequestTable()) {
        if (url) HDR_Add(&requestHeaders, "X-URL", url, -1);
        void *instance = nullptr;
        EXPECT_EQ(table.Create(&fake, request, &instance), 1);
        EXPECT_EQ(table.Begin(instance, requestHeaders, responseHeaders, 0, nullptr, nullptr), 1);
        media = HTML_StreamDocument(instance);
        return instance;
    }

    // Sends the text as one block and does not give the buffer back: the stream keeps it as the
    // document's source. The text has to fit one pool buffer, as the result of BUF_Write is not
    // checked.
    int Write(void *instance, const std::string &bytes) {
        Buffer *buffer = BUFPOOL_Get(pool);
        BUF_Write(buffer, bytes.data(), static_cast<int>(bytes.size()));
        // Starts at 7 so that the check for 0 proves that Write stored a value.
        int hold = 7;
        int result = HTML_MediaHandlerTable.Write(instance, 0, buffer, &hold);
        EXPECT_EQ(hold, 0);
        return result;
    }

    void End(void *instance, int status) {
        int hold = 7;
        EXPECT_EQ(HTML_MediaHandlerTable.End(instance, status, &hold), 1);
        EXPECT_EQ(hold, 0);
    }

    HTMLDocument *Document() const { return media->composer->document; }

    testsupport::FakeRequest fake;
    HTMLMediaObject *readyDocument = nullptr;
    // Stays -1 when the document is never announced.
    int elementsWhenReady = -1;
    BufferPool *pool = nullptr;
    HeaderList *requestHeaders = nullptr;
    HeaderList *responseHeaders = nullptr;
    HTMLMediaObject *media = nullptr;
};

// Follows one load to its end. The list of calls also fixes their order: ready, the properties in
// the order of the markup, then the visit.
TEST_F(HtmlStream, DocumentIsReadyBeforeAnyByteAndKeepsItsSource) {
    HDR_Add(&responseHeaders, "Refresh", "5; URL=next.html", -1);
    void *stream = Begin("http://h/page.html");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"ready"});
    EXPECT_EQ(readyDocument, media);
    EXPECT_LE(elementsWhenReady, 1);  // only the opening NewLine
    EXPECT_STREQ(HDR_Get(media->composer->headers, 0, "refresh", nullptr), "5; URL=next.html");

    // The block ends inside a word: `Hel` and `lo` must come out as the one text `Hello`, so
    // unfinished text is carried from block to block.
    EXPECT_EQ(Write(stream,
                    "<TITLE>T</TITLE><META NAME=author CONTENT=me>"
                    "<META HTTP-EQUIV=Expires CONTENT=0>Hel"),
              1);
    EXPECT_EQ(media->composer->loadResult, HTML_LOAD_ACTIVE);
    EXPECT_EQ(Write(stream, "lo"), 1);
    End(stream, 1);

    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"ready", "property title=T", "property author=me",
                                        "property Expires=0", "visited 1"}));
    EXPECT_EQ(media->composer->loadResult, HTML_LOAD_DONE);
    EXPECT_EQ(Document()->complete, 1);
    EXPECT_EQ(media->composer->parser, nullptr);
    EXPECT_NE(HTML_DescribeDocument(Document(), false, " ").find("\"Hello\""), std::string::npos);
    std::string source;
    // The kept blocks, joined in list order, give the bytes back as they were written.
    for (HTMLSourceBuffer *node = media->composer->sourceBuffers; node; node = node->next)
        source += std::string(node->buffer->read_pos, static_cast<size_t>(node->buffer->length));
    EXPECT_EQ(source.substr(source.size() - 5), "Hello");

    const char *url = nullptr;
    EXPECT_EQ(HTML_DocumentTable.GetURL(media, &url), 1);
    EXPECT_STREQ(url, "http://h/page.html");
    EXPECT_EQ(HTML_DocumentTable.Destroy(media), 0);
}

TEST_F(HtmlStream, NoUrlNoHeaders) {
    void *stream = Begin(nullptr);
    EXPECT_STREQ(Document()->url, "");
    EXPECT_EQ(media->composer->headers, nullptr);
    End(stream, 1);
    HTML_FreeDocument(media);
}

// Of the statuses tried here -5 counts as aborted and the rest, 0 among them, as failed, while the
// visit is told the exact number: -14 gives `visited -14`.
TEST_F(HtmlStream, EveryStatusButOneAbortsTheDocument) {
    const struct {
        int status;
        int loadResult;
    } cases[] = {{-5, HTML_LOAD_ABORTED},
                 {-1, HTML_LOAD_FAILED},
                 {-14, HTML_LOAD_FAILED},
                 {0, HTML_LOAD_FAILED}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        fake.calls.clear();
        void *stream = Begin("http://h/");
        // Stops inside an open table cell; End must still close the element list with
        // EndOfDocument.
        Write(stream, "<TABLE><TR><TD>cut");
        End(stream, c.status);
        EXPECT_EQ(media->composer->loadResult, c.loadResult);
        EXPECT_EQ(Document()->complete, 0);
        EXPECT_EQ(HTML_LastElement(Document()->elements)->type, HTMLElementType::EndOfDocument);
        EXPECT_EQ(fake.calls.back(), "visited " + std::to_string(c.status));
        HTML_FreeDocument(media);
        // Begin adds X-URL to this list again in the next turn.
        HDR_Free(requestHeaders);
        requestHeaders = nullptr;
    }
}

TEST_F(HtmlStream, StoppedParserSkipsBytesButKeepsTheBlock) {
    void *stream = Begin("http://h/");
    Write(stream, "one");
    // Set from outside between two blocks: the second is not parsed, yet Write answers 1 and the
    // source holds both blocks.
    static_cast<HTMLStreamHandle *>(stream)->parser->stopped = 1;
    EXPECT_EQ(Write(stream, "two"), 1);
    End(stream, 1);
    EXPECT_EQ(HTML_DescribeDocument(Document(), false, " ").find("two"), std::string::npos);
    int blocks = 0;
    for (HTMLSourceBuffer *node = media->composer->sourceBuffers; node; node = node->next) blocks++;
    EXPECT_EQ(blocks, 2);
    HTML_FreeDocument(media);
}

TEST_F(HtmlStream, DocumentDestroyedWhileLoadingGoesAtTheEnd) {
    void *stream = Begin("http://h/");
    Write(stream, "<P>text");
    // Destroy answers at once, but the stream still writes into the document, so freeing is put
    // off until End; after that `media` dangles.
    EXPECT_EQ(HTML_DocumentTable.Destroy(media), 0);
    EXPECT_EQ(Write(stream, " more"), 1);
    End(stream, 1);  // the leak checker proves the document went here
}

TEST_F(HtmlStream, MapFetchNeverAnnouncesTheDocument) {
    void *instance = nullptr;
    EXPECT_EQ(HTML_MapFetchTable.Create(nullptr, nullptr, &instance), -1);
    // No request services stand behind this instance, so Begin has nobody to announce the document
    // to.
    ASSERT_EQ(HTML_NewStreamHandle(nullptr, nullptr, &instance, 1), 1);
    HDR_Add(&requestHeaders, "X-URL", "http://h/maps.html", -1);
    EXPECT_EQ(HTML_MapFetchTable.Begin(instance, requestHeaders, nullptr, 0, nullptr, nullptr), 1);
    media = HTML_StreamDocument(instance);
    EXPECT_EQ(static_cast<HTMLStreamHandle *>(instance)->parser->mapOnly, 1);
    // The helper writes through the media table, which takes this instance as well.
    Write(instance, "<TITLE>x</TITLE>");
    int hold = 0;
    EXPECT_EQ(HTML_MapFetchTable.WriteFile(instance, "/dev/null", &hold), -1);
    EXPECT_EQ(HTML_MapFetchTable.End(instance, 1, &hold), 1);
    EXPECT_TRUE(fake.calls.empty());
    HTML_FreeDocument(media);
}

TEST(HtmlDocumentObject, FieldsQueryAndCheck) {
    HTMLMediaObject *media = nullptr;
    HTMLBuilder *builder = HTML_NewBuilder("http://h/", &media);
    ASSERT_NE(builder, nullptr);
    HTML_BuilderFree(builder);

    // Not null beforehand, so that the null stored for a missing title shows; a missing title
    // still answers 1.
    const char *title = "x";
    EXPECT_EQ(HTML_GetDocumentTitle(media, &title), 1);
    EXPECT_EQ(title, nullptr);
    EXPECT_EQ(HTML_CheckDocument(media), 1);

    ApiList *list = nullptr;
    ASSERT_EQ(media->query(media, &list), 1);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].id, API_ID_DOCUMENT);
    EXPECT_EQ(list->entries[0].table, &HTML_DocumentTable);
    EXPECT_EQ(media->freeList(list), 1);

    HTMLComposer *composer = media->composer;
    // Without its composer the object must fail the check. The composer is put back before the
    // document is freed, or it would leak.
    media->composer = nullptr;
    EXPECT_EQ(HTML_CheckDocument(media), RC_BAD_ARGUMENT);
    EXPECT_EQ(HTML_GetDocumentTitle(media, &title), RC_BAD_ARGUMENT);
    media->composer = composer;
    EXPECT_EQ(HTML_FreeDocument(nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(HTML_FreeDocument(media), 0);
}

TEST(HtmlHandler, DescriptionAndStart) {
    HandlerInfo info = {};
    ASSERT_EQ(HTML_HandlerEntry.GetHandlerInfo(0, &info), 1);
    EXPECT_EQ(info.iHandlerType, HANDLER_MEDIA);
    EXPECT_STREQ(info.name, "HTML");
    EXPECT_STREQ(info.vendor, "Velmarch");
    EXPECT_STREQ(info.compile_date, "Sep  4 1996");
    EXPECT_EQ(info.version.major, 3);
    EXPECT_EQ(info.version.stage_number, 1);
    auto *criteria = static_cast<MediaCriteria *>(info.criteria);
    ASSERT_EQ(info.criteria_form, CRITERIA_MEDIA);
    EXPECT_STREQ(criteria->headers[0].name, "content-type");
    EXPECT_STREQ(criteria->headers[0].value, "text/html");
    ASSERT_EQ(criteria->suffix_count, 2);
    EXPECT_STREQ(criteria->suffixes[0], ".htm");
    EXPECT_STREQ(criteria->suffixes[1], ".html");
    EXPECT_EQ(API_FindInList(info.interfaces, info.interface_count, API_ID_STREAM),
              &HTML_MediaHandlerTable);
    EXPECT_EQ(HTML_HandlerEntry.FreeHandlerInfo(0, &info), 1);
    EXPECT_EQ(info.criteria, nullptr);

    // The dialog service alone is not enough: without an API_ID_SYSTEM entry the handler does not
    // start.
    ApiEntry none[] = {{API_ID_DIALOG, nullptr}};
    EXPECT_EQ(HTML_HandlerEntry.InitializeHandler(0, nullptr, none, 1), -1);
}

// A display record of a 24-bit true-colour display, without X.
SystemDisplayInfo display;
XVisualInfo visual;
// Lends out the record above, not a copy; kinds other than the display's fail.
int GetColorInfo(int kind, void **out) {
    if (!out) return RC_BAD_ARGUMENT;
    if (kind != COLORINFO_DISPLAY) return RC_FAIL;
    *out = &display;
    return 1;
}

TEST(HtmlHandler, BodyColoursTakeTheDisplaysPixels) {
    visual.c_class = TrueColor;
    // Eight bits for each colour with red on top make a pixel equal to the number in the markup:
    // #102030 becomes 0x102030.
    visual.red_mask = 0xff0000;
    visual.green_mask = 0x00ff00;
    visual.blue_mask = 0x0000ff;
    display.visual_info = &visual;
    display.cell_count = 1;
    API_System system = {};
    system.GetColorInfo = GetColorInfo;
    ApiEntry services[] = {{API_ID_DIALOG, nullptr}, {API_ID_SYSTEM, &system}};
    ASSERT_EQ(HTML_HandlerEntry.InitializeHandler(0, nullptr, services, 2), 1);
    EXPECT_EQ(HTML_System, &system);

    HTMLMediaObject *media = nullptr;
    HTMLBuilder *builder = HTML_NewBuilder("http://h/", &media);
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &HTML_BuilderCallbacks, builder);
    const char html[] = "<BODY BGCOLOR=#102030 TEXT=yellow><FONT COLOR=teal>x</FONT>";
    HTML_ParseBlock(parser, html, sizeof html - 1);
    // The parser goes first, since it was given the builder for its callbacks.
    HTML_FreeParser(parser);
    HTML_BuilderFree(builder);
    HTMLDocument *document = media->composer->document;
    EXPECT_EQ(document->bgPixel, 0x102030u);
    EXPECT_EQ(document->textColor.pixel, 0xffff00u);
    const HTMLElement *text = HTML_FirstElement(document->elements);
    while (text && text->type != HTMLElementType::Text) text = text->next;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textColor.pixel, 0x008080u);
    HTML_FreeDocument(media);
    // `system` is a local of this test: if HTML_System kept pointing at it, later tests could read
    // a dead object.
    EXPECT_EQ(HTML_HandlerEntry.TerminateHandler(0, 0), 1);
    EXPECT_EQ(HTML_System, nullptr);
}

}  // namespace
