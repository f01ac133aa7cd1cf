// Test support for the HTML view: a host that records what the view asks
// of it, and a page fed through the text/html stream into a view the way
// the conductor shows a document (Create at Begin, then the host and a
// rectangle), without any widget.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "html/view/htmlstream.h"
#include "html/view/view.h"
#include "include/api_document.h"
#include "include/load_request.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "runtime/textbuf.h"
#include "testing/fake_request.h"

namespace viewtest {

// One LoadURL call of the view.
struct Load {
    std::string url;
    std::string target;
    uint32_t flags = 0;
    void *request = nullptr;  // the view's object request
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct Host {
    std::vector<Load> loads;
    std::vector<std::string> calls;    // other calls, as short texts
    std::vector<std::string> visited;  // URLs IsVisited answers 1 for
    int loadResult = 1;
    std::function<void(const Load &)> onLoad;

    static Host *Of(void *context) { return static_cast<Host *>(context); }

    static int ContextMenu(void *, void *, void *, intptr_t, int, int, const char *, uint32_t,
                           int) {
        return 1;
    }
    static int StatusText(void *c, void *, const char *text) {
        Of(c)->calls.push_back(std::string("status ") + (text ? text : ""));
        return 1;
    }
    static int One(void *, void *) { return 1; }
    static int IsVisited(void *c, void *, const char *url) {
        for (const std::string &v : Of(c)->visited)
            if (v == url) return 1;
        return 0;
    }
    static int LoadURL(void *c, void *, void *request, LoadRequest *load, uint32_t flags,
                       const char *target, intptr_t) {
        Load l;
        l.url = load && load->url ? load->url : "";
        l.target = target ? target : "";
        l.flags = flags;
        l.request = request;
        for (int i = 0; load && i < load->attr_count; i++)
            l.attributes.emplace_back(load->attr_names[i], load->attr_values[i]);
        Of(c)->loads.push_back(l);
        if (Of(c)->onLoad) Of(c)->onLoad(l);
        return Of(c)->loadResult;
    }
    static int LoadWithArgs(void *c, void *, LoadRequest *load, intptr_t, intptr_t,
                            const API_Stream *, void *) {
        Of(c)->calls.push_back(std::string("sink ") + (load && load->url ? load->url : ""));
        return RC_FAIL;
    }
    static int SizeHint(void *c, void *, int a, int b) {
        Of(c)->calls.push_back("size " + std::to_string(a) + " " + std::to_string(b));
        return 1;
    }
    static int SetValue(void *c, void *, void *value) {
        Of(c)->calls.push_back(value ? "value" : "value none");
        return 1;
    }
    static int TakeFocus(void *c, void *, int) {
        Of(c)->calls.push_back("take focus");
        return 1;
    }
    static int FocusMove(void *c, void *, int direction) {
        Of(c)->calls.push_back("focus move " + std::to_string(direction));
        return 1;
    }
    static int Unshared(void *, void *) { return 1; }
    static int Background(void *, void *, intptr_t, const RECT *) { return 1; }
    static int LoadState(void *c, void *, int state) {
        Of(c)->calls.push_back("loaded " + std::to_string(state));
        return 1;
    }

    static const ViewHost *Table() {
        static const ViewHost table = {
            ContextMenu,  StatusText, One, One,        IsVisited, LoadURL,   One,
            LoadWithArgs, SizeHint,   One, One,        SetValue,  TakeFocus, FocusMove,
            Unshared,     One,        One, Background, LoadState,
        };
        return &table;
    }

    std::vector<std::string> Targets(const char *target) const {
        std::vector<std::string> urls;
        for (const Load &l : loads)
            if (l.target == target) urls.push_back(l.url);
        return urls;
    }
};

// Fonts for layout without a display, for as long as it lives.
struct HeadlessFonts {
    HeadlessFonts() {
        HTML_SetFontSystem(HTML_HeadlessFontSystem());
        TBUF_SetSystem(HTML_HeadlessFontSystem());
    }
    ~HeadlessFonts() {
        HTML_FreeFontCache();
        HTML_SetFontSystem(nullptr);
        TBUF_SetSystem(nullptr);
    }
};

// A page streamed into a view. The view is made when the stream begins,
// gets the host and a rectangle at once, and the bytes follow in blocks.
class Page {
  public:
    explicit Page(Host *host, const char *url = "http://example.org/dir/page.html",
                  RECT rect = RECT{0, 640, 0, 480})
        : host_(host), rect_(rect) {
        pool_ = BUFPOOL_Create(4, 1, 4096);
        if (url) HDR_Add(&requestHeaders_, "X-URL", url, -1);
    }
    ~Page() {
        if (stream_) End(1);
        if (view_) HVIEW_Destroy(view_);
        else if (document_) HTML_FreeDocument(document_);
        HDR_Free(requestHeaders_);
        HDR_Free(responseHeaders_);
        BUFPOOL_Free(pool_);
    }

    void AddResponseHeader(const char *name, const char *value) {
        HDR_Add(&responseHeaders_, name, value, -1);
    }

    // Starts the stream; the view is made by the request's DocumentReady.
    void Begin() {
        request_.onReady = [this](void *document) { return Ready(this, document); };
        HTML_MediaHandlerTable.Create(&request_, testsupport::FakeRequestTable(), &stream_);
        HTML_MediaHandlerTable.Begin(stream_, requestHeaders_, responseHeaders_, 0, nullptr,
                                     nullptr);
    }

    // Writes the bytes in blocks of at most `block` bytes (at most 4096).
    void Write(const std::string &bytes, size_t block = 4096) {
        if (!stream_) Begin();
        for (size_t at = 0; at < bytes.size(); at += block) {
            size_t n = bytes.size() - at < block ? bytes.size() - at : block;
            WriteBlock(bytes.data() + at, n);
        }
    }

    void WriteBlock(const char *bytes, size_t n) {
        if (!stream_) Begin();
        Buffer *buffer = BUFPOOL_Get(pool_);
        BUF_Write(buffer, bytes, static_cast<int>(n));
        int hold = 0;
        HTML_MediaHandlerTable.Write(stream_, 0, buffer, &hold);
    }

    void End(int status = 1) {
        int hold = 0;
        HTML_MediaHandlerTable.End(stream_, status, &hold);
        stream_ = nullptr;
    }

    // The whole page, then the end of the stream.
    void Load(const std::string &bytes, size_t block = 4096) {
        Write(bytes, block);
        End(1);
    }

    // The view now belongs to a parent view, which destroys it (and its
    // document) with itself.
    void Disown() {
        view_ = nullptr;
        document_ = nullptr;
    }

    // Shows the view in a parent widget, as a window shows its document:
    // the view gets the parent and is activated when the stream begins.
    void ShowIn(void *parent) { parent_ = parent; }

    void *handle() const { return view_; }
    HTMLView *view() const { return HVIEW_FromHandle(view_); }
    HTMLDocument *document() const { return document_ ? document_->composer->document : nullptr; }
    HTMLMediaObject *media() const { return document_; }

    int Command(int command, void *argument) {
        return HVIEW_Interface.DoCommand(view_, command, argument);
    }

  private:
    static int Ready(void *context, void *document) {
        auto *page = static_cast<Page *>(context);
        page->document_ = static_cast<HTMLMediaObject *>(document);
        if (HVIEW_Interface.Create(document, 0, 0, nullptr, nullptr, &page->view_) != 1) return 1;
        if (page->host_) HVIEW_Interface.SetHost(page->view_, page->host_, Host::Table());
        if (page->parent_) HVIEW_Interface.SetParent(page->view_, page->parent_, 1, 2, 3);
        HVIEW_Interface.SetGeometry(page->view_, &page->rect_, &page->rect_, 2);
        if (page->parent_) HVIEW_Interface.Activate(page->view_, 1);
        return 1;
    }

    Host *host_;
    RECT rect_;
    testsupport::FakeRequest request_;
    void *parent_ = nullptr;
    BufferPool *pool_ = nullptr;
    HeaderList *requestHeaders_ = nullptr;
    HeaderList *responseHeaders_ = nullptr;
    void *stream_ = nullptr;
    void *view_ = nullptr;
    HTMLMediaObject *document_ = nullptr;
};

}  // namespace viewtest
