// Calls made in a state that cannot take them: requests started without a
// thread of their own outside a cooperative step, and stream handlers used
// before they are initialised. Each answers the wrong-state code, never
// "out of memory", and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/file.h"
#include "protocols/ftp.h"
#include "protocols/ftplist.h"
#include "protocols/finger.h"
#include "protocols/gopher.h"
#include "protocols/gopher2html.h"
#include "protocols/http_harness.h"
#include "protocols/serverpush.h"
#include "protocols/smtp.h"

namespace {

using httptest::Recorder;

class WrongState : public httptest::HttpTest {};

// Runs one request per protocol with flags 0, which asks for no new thread, from a test body that
// is not itself a step. The start then has no thread to push its step on, and each handler has to
// report that in the same way.
TEST_F(WrongState, ARequestWithoutANewThreadOutsideAStepDoesNotStart) {
    struct Case {
        const char *label;
        const HandlerEntryTable *entry;
        int index;
        const API_URL *api;
        const char *url;
    } cases[] = {
        {"ftp", &FTP_HandlerEntry, 7, &FTP_UrlApi, "ftp://127.0.0.1/f"},
        {"gopher", &GOPHER_HandlerEntry, 8, &GOPHER_UrlApi, "gopher://127.0.0.1/"},
        {"finger", &FINGER_HandlerEntry, 6, &FINGER_UrlApi, "finger://127.0.0.1/someone"},
        {"smtp", &SMTP_HandlerEntry, 9, &SMTP_UrlApi, "smtp://127.0.0.1/"},
        {"file", &FILE_HandlerEntry, 5, &FILE_UrlApi, "file:///etc/hostname"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Both the pool and this pair live in the test, so the handler is terminated at the end of
        // each round, before the pair goes out of scope.
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(c.entry->InitializeHandler(c.index, pair, nullptr, 0), 1);
        Recorder r;
        HeaderList *headers = nullptr;
        // The same two headers go to each protocol, so the loop needs no special case for mail.
        HDR_Add(&headers, "From", "me@here.example", -1);
        HDR_Add(&headers, "To", "you@there.example", -1);
        UrlRequest request{};
        STR_CopyN(request.url, c.url, sizeof request.url);
        request.method = const_cast<char *>("GET");
        request.headers = headers;
        std::vector<ParmEntry> parms = {{API_ID_NET, &TCP_NetApi, net},
                                        {API_ID_REQUEST, &httptest::kRequestApi, &r}};
        request.parms = parms.data();
        request.parm_count = int(parms.size());
        // Starts as a non-null value so that the check for nullptr below proves StartRequest
        // cleared it; starting from nullptr would prove nothing.
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(c.api->StartRequest(&request, 0, &out), RC_WRONG_STATE);
        EXPECT_EQ(out, nullptr);
        // Checked while the handler is still initialised, so a thread left over by the failed
        // start shows up here and not in the next case.
        EXPECT_FALSE(THR_Any()) << "nothing was left to run";
        HDR_Free(headers);
        c.entry->TerminateHandler(c.index, 0);
    }
}

// The boundary "Next" in this header is the middle part of each string expected below. The caller
// frees the list.
HeaderList *PushHeaders() {
    HeaderList *h = nullptr;
    HDR_Add(&h, "Content-Type", "multipart/x-mixed-replace; boundary=Next", -1);
    return h;
}

// Takes each stream handler through two rounds: Begin before InitializeHandler has to fail with
// RC_WRONG_STATE, and the same calls afterwards have to succeed. The handlers must therefore still
// be uninitialised when their case starts.
TEST_F(WrongState, StreamHandlersBeforeInitialisationRefuseToBegin) {
    struct Case {
        const char *label;
        const HandlerEntryTable *entry;
        const API_Stream *api;
        const char *content_type;
    } cases[] = {
        {"push", &PUSH_HandlerEntry, &PUSH_StreamApi, "multipart/x-mixed-replace; boundary=Next"},
        {"ftp2html", &FTP2HTML_HandlerEntry, &FTP2HTML_StreamApi, "application/x-ftp-list"},
        {"gopher2html", &GOPHER2HTML_HandlerEntry, &GOPHER2HTML_StreamApi,
         "application/x-gopher-menu"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Recorder r;
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "Content-Type", c.content_type, -1);
        HDR_Add(&headers, "X-URL", "ftp://h/", -1);
        void *instance = nullptr;
        // Create works without initialisation; the refusal comes from Begin.
        ASSERT_EQ(c.api->Create(&r, &httptest::kRequestApi, &instance), 1);
        int rc = c.api->Begin(instance, headers, headers, 0, nullptr, nullptr);
        EXPECT_EQ(rc, RC_WRONG_STATE);
        // The list stages are freed by End; a push stream that fails to
        // begin frees itself.
        int hold = 0;
        if (c.api != &PUSH_StreamApi) c.api->End(instance, rc, &hold);

        // Initialised without a service list, as every stream handler is.
        EXPECT_EQ(c.entry->InitializeHandler(1, pool, nullptr, 0), 1);
        // A second initialisation has to be refused without undoing the first, since the Begin
        // further down still relies on it.
        EXPECT_NE(c.entry->InitializeHandler(1, pool, nullptr, 0), 1) << "twice";
        // The first instance is gone by now, so the second round creates its own.
        instance = nullptr;
        ASSERT_EQ(c.api->Create(&r, &httptest::kRequestApi, &instance), 1);
        EXPECT_EQ(c.api->Begin(instance, headers, headers, 0, nullptr, nullptr), 1);
        c.api->End(instance, 1, &hold);  // frees it; no data sink was asked for
        // Undoes the single successful initialisation; the refused one needs no matching call.
        EXPECT_EQ(c.entry->TerminateHandler(1, 0), 1);
        HDR_Free(headers);
    }
}

// A null prefix or suffix adds nothing to the boundary: "--" with a null suffix gives "--Next",
// and two nulls give the bare "Next". Needs no fixture, as it works on a header list alone.
TEST(PushBoundary, MissingPrefixOrSuffixIsEmpty) {
    HeaderList *h = PushHeaders();
    struct {
        const char *prefix, *suffix, *expected;
    } cases[] = {
        {"--", nullptr, "--Next"},
        {nullptr, "--", "Next--"},
        {nullptr, nullptr, "Next"},
        {"\r\n--", "\r\n", "\r\n--Next\r\n"},
    };
    for (const auto &c : cases) {
        // Each result is a new string that the caller frees with MEM_Free.
        char *out = nullptr;
        ASSERT_EQ(PUSH_GetBoundary(h, c.prefix, c.suffix, &out), 1);
        EXPECT_STREQ(out, c.expected);
        MEM_Free(out);
    }
    // The headers are good here, so the null output pointer alone causes the refusal.
    EXPECT_EQ(PUSH_GetBoundary(h, "--", "", nullptr), RC_BAD_ARGUMENT);
    char *out = nullptr;
    // Without headers there is no boundary to read, which gives a different code from a bad
    // argument, and no string is handed out that would need freeing.
    EXPECT_EQ(PUSH_GetBoundary(nullptr, "--", nullptr, &out), RC_BAD_HEADER);
    EXPECT_EQ(out, nullptr);
    HDR_Free(h);
}

}  // namespace
