// Helpers for the print job tests: the handler set up over the real dialog
// queue, a client that records how its jobs end, the loop that drives the
// scheduler until they do, a view that prints pages of a known size, and
// ghostscript reading the spooled PostScript back as text.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include "conductor/dialogq.h"
#include "include/api_document.h"
#include "include/api_view.h"
#include "include/handler.h"
#include "include/print_device.h"
#include "print/fonts.h"
#include "print/print_handler.h"
#include "print/print_job.h"
#include "runtime/mem.h"
#include "runtime/thread.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace print_job_test {

// The handler initialised with the conductor's dialog queue (and display
// services when given), its options at their defaults.
inline void InitHandler(const API_System *system = nullptr) {
    THR_Init();
    CD_FreeDialogQueue();
    ApiEntry services[] = {{API_ID_DIALOG, &CD_DialogApi}, {API_ID_SYSTEM, system}};
    ASSERT_EQ(PRINT_InitializeHandler(0, nullptr, services, system ? 2 : 1), 1);
}

inline void SetOption(const char *name, const std::string &value) {
    ASSERT_EQ(PRINT_SetOption(name, value.c_str()), 1) << name;
}

// Pages spooled by `cat > path`, the custom command a user would set up to
// print into a file.
inline void SpoolTo(const std::string &path) {
    SetOption("Print_Spooler", "2");
    SetOption("Custom_Print_Command", "cat > '" + path + "'");
}

// The browser's side of a print: the parent of dialogs and how jobs end.
struct Client {
    void *parent = nullptr;
    int parentResult = 0;  // what GetParentWindow answers: not 1, no dialog
    std::vector<int> results;
    void *job = nullptr;

    static Client *Of(void *c) { return static_cast<Client *>(c); }
    static int GetParent(void *c, void *, void **parent) {
        *parent = Of(c)->parent;
        return Of(c)->parentResult;
    }
    static int Release(void *c, void *, int result) {
        Of(c)->results.push_back(result);
        return 1;
    }
    static int Notify(void *, void *, int) { return 1; }
    static const OutputClient *Table() {
        static const OutputClient table = {GetParent, Release, Notify};
        return &table;
    }
    bool done() const { return !results.empty(); }
};

// Runs scheduler passes, dialog queue steps and the toolkit's events until
// `until` holds or 30 seconds have passed; whether it held.
template <typename Until>
bool RunUntil(Until until, XtAppContext app = nullptr, Display *display = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!until()) {
        if (std::chrono::steady_clock::now() > end) return false;
        const int ran = THR_Schedule() + CD_DialogQueueStep();
        if (app) {
            if (display) XFlush(display);
            while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
            if (!ran && display) {
                struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
                poll(&p, 1, 5);
            }
        }
    }
    return true;
}

// Prints the view through the handler and runs the job to its end.
inline int PrintAndWait(Client *client, void *view, const API_View *api) {
    void *job = nullptr;
    EXPECT_EQ(PRINT_Print(client, Client::Table(), view, api, nullptr, &job), 1);
    client->job = job;
    EXPECT_TRUE(RunUntil([&] { return client->done(); }));
    return client->done() ? client->results.back() : 0;
}

// ---- A view whose content is `rows` pages tall and `columns` pages wide;
// each page says where it is.

struct PageView;

struct PageDocument {
    int (*Query)(void *object, ApiList **out);
    int (*FreeList)(ApiList *list);
    PageView *view;
};

struct PageView {
    int rows = 1, columns = 1;
    int beginResult = 1;
    int failOnPage = 0;      // the page (from 1) whose PrintPage fails with -7
    bool neverDone = false;  // answers 255 for every page
    int cancelAfter = 0;     // the job is cancelled while this page prints
    void *client = nullptr;
    void *job = nullptr;
    std::string url = "http://example.org/paper.txt";
    std::string title = "A Paper";
    uint32_t beginFlags = 0;
    std::vector<std::string> pages;  // "row,column" of each PrintPage
    int ends = 0;
    PageDocument document{DocQuery, DocFree, this};

    PageView() = default;
    PageView(const PageView &) = delete;
    PageView &operator=(const PageView &) = delete;

    static PageView *Of(void *v) { return static_cast<PageView *>(v); }
    static int DocQuery(void *, ApiList **out) {
        static ApiEntry entry = {API_ID_DOCUMENT, &DocumentTable()};
        auto *list = static_cast<ApiList *>(MEM_Calloc(1, sizeof(ApiList)));
        list->count = 1;
        list->entries = &entry;
        *out = list;
        return 1;
    }
    static int DocFree(ApiList *list) {
        MEM_Free(list);
        return 1;
    }
    static int GetURL(void *d, const char **url) {
        *url = static_cast<PageDocument *>(d)->view->url.c_str();
        return 1;
    }
    static int GetField(void *d, const char **out) {
        *out = static_cast<PageDocument *>(d)->view->title.c_str();
        return 1;
    }
    static int DocCheck(void *) { return 1; }
    static const API_Document &DocumentTable() {
        static const API_Document table = {GetURL, GetField, DocCheck, DocCheck};
        return table;
    }

    static int Begin(void *v, uint32_t flags, void **context) {
        Of(v)->beginFlags = flags;
        *context = v;
        return Of(v)->beginResult;
    }
    static int Page(void *v, void *, const PrintDevice *device, void *dc, const int32_t *page,
                    const int32_t *size, int *more) {
        PageView *self = Of(v);
        const int row = page[1] / size[1] + 1, column = page[0] / size[0] + 1;
        self->pages.push_back(std::to_string(row) + "," + std::to_string(column));
        if (int(self->pages.size()) == self->cancelAfter) PRINT_Cancel(self->client, self->job);
        if (int(self->pages.size()) == self->failOnPage) return -7;
        PS_Font *font = nullptr;
        device->GetFont(dc, 0, "Times", 12, &font);
        const std::string text =
            "Body of row " + std::to_string(row) + " column " + std::to_string(column);
        const PS_Point at = {page[0] + 20, page[1] + 20};
        const PS_Color black = {0, 0, 0};
        device->DrawText(dc, 0, font, &black, nullptr, text.c_str(), int32_t(text.size()), &at,
                         nullptr);
        *more =
            self->neverDone ? 255 : (column < self->columns ? 2 : 0) | (row < self->rows ? 1 : 0);
        return 1;
    }
    static int End(void *v, void *) {
        ++Of(v)->ends;
        return 1;
    }
    static int GetDocument(void *v, void **document) {
        *document = &Of(v)->document;
        return 1;
    }
    static const API_View *Table() {
        static const API_View table = [] {
            API_View t{};
            t.PrintBegin = Begin;
            t.PrintPage = Page;
            t.PrintEnd = End;
            t.GetDocument = GetDocument;
            return t;
        }();
        return &table;
    }
};

// ---- Ghostscript

inline bool HaveGhostscript() { return access("/usr/bin/gs", X_OK) == 0; }

// The text of each page of a PostScript file as ghostscript's txtwrite
// device reads it; *errors gets what ghostscript complained about.
inline std::vector<std::string> PagesAsText(const std::string &postscript, std::string *errors) {
    testsupport::TempDir dir("ostrel-gs-");
    const std::string in = dir.path + "/in.ps";
    testsupport::WriteFile(in, postscript);
    // PRINT_TEST_KEEP names a folder that keeps every document read back.
    if (const char *keep = std::getenv("PRINT_TEST_KEEP")) {
        static int count = 0;
        testsupport::WriteFile(std::string(keep) + "/job" + std::to_string(++count) + ".ps",
                               postscript);
    }
    int status = -1;
    const std::string out = testsupport::RunCommand(
        "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=" + dir.path +
            "/page%03d.txt " + in,
        60, testsupport::Errors::Merge, &status);
    if (errors) *errors = status == 0 ? out : "status " + std::to_string(status) + ": " + out;
    std::vector<std::string> pages;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/page%03d.txt", i);
        if (access((dir.path + name).c_str(), R_OK) != 0) break;
        pages.push_back(testsupport::ReadFile(dir.path + name));
    }
    return pages;
}

}  // namespace print_job_test
