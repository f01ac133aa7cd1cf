// Test double of the dialog request queue and of the credentials dialog:
// queued questions are started at the next queue step and answered at once
// from a script, as a user typing into the dialog would; and the test
// fixture that starts a credentials handler over them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "include/api_dialog.h"
#include "protocols/basicauth.h"
#include "protocols/digestauth.h"
#include "protocols/http_harness.h"
#include "runtime/header.h"
#include "runtime/mem.h"

namespace authtest {

struct Answer {
    int ok;
    std::string user;
    std::string password;
};

struct Queue {
    std::vector<DialogRequest *> pending;
    std::vector<Answer> answers;  // taken in order; none left: Cancel
    int opened = 0;
    std::vector<std::string> realms;
};

inline Queue &TheQueue() {
    static Queue q;
    return q;
}

inline int QOpenWithArg(void *owner, void *context, const DialogCallbacks *callbacks,
                        DialogRequest **request, int *status, uint32_t flags, intptr_t argument) {
    if (!callbacks || !request || !status) return RC_BAD_ARGUMENT;
    auto *r = static_cast<DialogRequest *>(MEM_Calloc(1, sizeof(DialogRequest)));
    if (!r) return RC_LOW_MEMORY;
    *r = {callbacks, flags, DIALOG_PENDING, owner, -1, context, status, argument};
    *request = r;
    *status = DIALOG_STATUS_QUEUED;
    TheQueue().pending.push_back(r);
    return 1;
}
inline int QOpen(void *owner, void *context, const DialogCallbacks *callbacks,
                 DialogRequest **request, int *status, uint32_t flags) {
    return QOpenWithArg(owner, context, callbacks, request, status, flags, 0);
}
inline int QFinish(void *, DialogRequest *, int *status) {
    if (!status) return RC_BAD_ARGUMENT;
    *status = 1;
    return 1;
}
inline int QNop(void) { return 1; }
inline void QRelease(void *context, DialogRequest *request) {
    if (!request) return;
    auto &p = TheQueue().pending;
    p.erase(std::remove(p.begin(), p.end(), request), p.end());
    const DialogCallbacks *callbacks = request->callbacks;
    MEM_Free(request);
    if (callbacks && callbacks->Release) callbacks->Release(context);
}

const API_Dialog kDialogApi = {QOpen, QOpenWithArg, QFinish, QNop, QRelease};

// One queue step, as the conductor's: starts every pending question; a
// start that fails marks the status done and is finished through the
// requester's callback. Release leaves the status word alone.
inline void Step() {
    std::vector<DialogRequest *> now = TheQueue().pending;
    for (DialogRequest *r : now) {
        auto &p = TheQueue().pending;
        if (std::find(p.begin(), p.end(), r) == p.end() || r->state != DIALOG_PENDING) continue;
        r->state = DIALOG_OPEN;
        const DialogCallbacks *cb = r->callbacks;
        void *context = r->context;
        int *status = r->status;
        if (cb->Start(r->owner, context, r, &r->result, status) != 1) {
            *status = DIALOG_STATUS_DONE;
            cb->Finish(context, r, status, 1);
        }
    }
}

inline Answer NextAnswer() {
    auto &q = TheQueue();
    q.opened++;
    if (q.answers.empty()) return {0, "", ""};
    Answer a = q.answers.front();
    q.answers.erase(q.answers.begin());
    return a;
}

inline int CreateBasic(void *, void *exchange, DialogRequest *, int *result, int *) {
    *result = 1;
    auto *x = static_cast<BasicExchange *>(exchange);
    TheQueue().realms.push_back(x->realm ? x->realm : "");
    Answer a = NextAnswer();
    BASIC_AnswerDialog(x, a.ok, a.user.c_str(), a.password.c_str());
    return 1;
}
inline int CreateDigest(void *, void *exchange, DialogRequest *, int *result, int *) {
    *result = 1;
    auto *x = static_cast<DigestExchange *>(exchange);
    TheQueue().realms.push_back(x->realm ? x->realm : "");
    Answer a = NextAnswer();
    DIGEST_AnswerDialog(x, a.ok, a.user.c_str(), a.password.c_str());
    return 1;
}
inline void Destroy(void *) {}

const AuthDialogOps kBasicOps = {CreateBasic, Destroy};
const AuthDialogOps kDigestOps = {CreateDigest, Destroy};

inline void Reset() {
    auto &q = TheQueue();
    for (DialogRequest *r : q.pending) MEM_Free(r);
    q = Queue();
}

// An HTTP test with one credentials handler started over the queue double
// and hooked into every load; questions are started whenever a load idles.
struct Scheme {
    const HandlerEntryTable *entry;
    const API_Auth *api;
    void (*setDialogOps)(const AuthDialogOps *ops);
    const AuthDialogOps *ops;
    int index;
};

class SchemeTest : public httptest::HttpTest {
  protected:
    explicit SchemeTest(const Scheme &scheme) : scheme_(scheme) {}
    void SetUp() override {
        HttpTest::SetUp();
        Reset();
        ApiEntry services[1] = {{API_ID_DIALOG, &kDialogApi}};
        ASSERT_EQ(scheme_.entry->InitializeHandler(scheme_.index, nullptr, services, 1), 1);
        scheme_.setDialogOps(scheme_.ops);
        ASSERT_EQ(scheme_.entry->GetHandlerInfo(scheme_.index, &info), 1);
        hooks.push_back({scheme_.api, static_cast<AuthCriteria *>(info.criteria)});
        idle = [] {
            Step();
            return false;
        };
    }
    void TearDown() override {
        scheme_.entry->FreeHandlerInfo(scheme_.index, &info);
        scheme_.entry->TerminateHandler(scheme_.index, 0);
        scheme_.setDialogOps(nullptr);
        Reset();
        HttpTest::TearDown();
    }
    HandlerInfo info{};

    // A 401 with this challenge, which the handler must leave alone.
    void ExpectNotHandled(const char *challenge) {
        HeaderList *response = nullptr;
        HDR_Add(&response, "WWW-Authenticate", challenge, -1);
        void *word = nullptr;
        int result = 0;
        AuthResume resume{};
        AuthCallbacks callbacks{};
        EXPECT_EQ(scheme_.api->HandleResponse("http://h/", "GET", &resume, 401, "", nullptr,
                                              response, &callbacks, &word, 0, &result),
                  -2)
            << challenge;
        EXPECT_EQ(result, AUTH_NOT_HANDLED);
        HDR_Free(response);
    }

  private:
    Scheme scheme_;
};

}  // namespace authtest
