// Calls made in a state that cannot take them: requests started without a
// thread of their own outside a cooperative step answer the wrong-state
// code, never "out of memory", and leave nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/file.h"
#include "protocols/ftp.h"
#include "protocols/gopher.h"
#include "protocols/http_harness.h"
#include "protocols/smtp.h"

namespace {

using httptest::Recorder;

class WrongState : public httptest::HttpTest {};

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
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(c.entry->InitializeHandler(c.index, pair, nullptr, 0), 1);
        Recorder r;
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "From", "me@here.example", -1);
        HDR_Add(&headers, "To", "you@there.example", -1);
        UrlRequest request{};
        STR_CopyN(request.url, c.url, sizeof request.url);
        request.method = const_cast<char *>("GET");
        request.headers = headers;
        std::vector<ParmEntry> parms = {{API_ID_NET, &TCP_NetApi, net}, {API_ID_REQUEST, &httptest::kRequestApi, &r}};
        request.parms = parms.data();
        request.parm_count = int(parms.size());
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(c.api->StartRequest(&request, 0, &out), RC_WRONG_STATE);
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(THR_Any()) << "nothing was left to run";
        HDR_Free(headers);
        c.entry->TerminateHandler(c.index, 0);
    }
}

}  // namespace
