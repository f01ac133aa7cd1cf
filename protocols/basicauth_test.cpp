#include "protocols/basicauth.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "protocols/basicauth_dialogdouble.h"
#include "protocols/http_harness.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/url.h"

using httptest::Find;
using httptest::Has;
using httptest::Recorder;

namespace {

TEST(AuthPathPattern, MatchesUnderTheDirectoryOnly) {
    const struct {
        const char *stored;
        const char *request;
        bool match;
    } cases[] = {
        {"/a/b/c.html", "/a/b/x", true},  {"/a/b/c.html", "/a/b/d/e", true},
        {"/a/b/c.html", "/a/z", false},   {"/a/b/c.html", "/a", false},
        {"/x", "/anything/at/all", true}, {"/a/b/c.html", "/A/b/x", false},
        {"/d/p?q=1", "/d/other", true},
    };
    for (const auto &c : cases) {
        char *pattern = AUTH_MakePathPattern(c.stored);
        EXPECT_EQ(AUTH_MatchPathPattern(pattern, c.request) == 1, c.match)
            << c.stored << " " << c.request;
        MEM_Free(pattern);
    }
}

TEST(AuthServerAndPath, KeysCredentialsBySchemeHostAndPort) {
    const struct {
        const char *url;
        const char *server;
        const char *path;
    } cases[] = {
        {"http://Host:80/a/b?q", "http://host:80", "/a/b?q"},
        {"https://host/a", "https://host:443", "/a"},
        {"http://host:8080", "http://host:8080", "/"},
        // The user part never enters the key; the host is read as the
        // connection reads it.
        {"http://Alice:Secret@Host.:8080/a", "http://host:8080", "/a"},
        {"http://127.0.0.1.:8080?x=1", "http://127.0.0.1:8080", "/?x=1"},
    };
    for (const auto &c : cases) {
        char *server, *path;
        ASSERT_EQ(AUTH_ServerAndPath(Url(c.url), &server, &path), 1);
        EXPECT_STREQ(server, c.server);
        EXPECT_STREQ(path, c.path);
        MEM_Free(server);
        MEM_Free(path);
    }
}

TEST(AuthShownServer, NamesTheHostAndAnyPortNotTheSchemesOwn) {
    const struct {
        const char *url, *shown;
    } cases[] = {
        {"http://Host:80/a", "host"},     {"http://host:8080/a", "host:8080"},
        {"https://host:443/a", "host"},   {"https://host:8443/a", "host:8443"},
        {"https://host:80/a", "host:80"}, {"http://alice:secret@host:8080/a", "host:8080"},
    };
    for (const auto &c : cases) {
        char *server, *path;
        ASSERT_EQ(AUTH_ServerAndPath(Url(c.url), &server, &path), 1);
        char *shown = AUTH_ShownServer(server);
        EXPECT_STREQ(shown, c.shown) << c.url;
        MEM_Free(shown);
        MEM_Free(server);
        MEM_Free(path);
    }
}

TEST(AuthRemoveHeader, KeepsTheListHead) {
    HeaderList *list = nullptr;
    HDR_Add(&list, "Authorization", "a", -1);
    HDR_Add(&list, "Accept", "b", -1);
    HDR_Add(&list, "Authorization", "c", -1);
    HeaderList *head = list;
    EXPECT_EQ(AUTH_RemoveHeader(list, "authorization", 1), 1);
    EXPECT_EQ(list, head);
    EXPECT_EQ(httptest::ToVector(list), (httptest::Headers{{"Accept", "b"}}));
    EXPECT_EQ(AUTH_RemoveHeader(list, "Accept", 0), 1);
    EXPECT_EQ(list, head);
    EXPECT_TRUE(httptest::ToVector(list).empty());
    HDR_Free(list);
}

class BasicTest : public authtest::SchemeTest {
  protected:
    BasicTest()
        : SchemeTest({&BASIC_HandlerEntry, &BASIC_AuthApi, BASIC_SetDialogOps, &authtest::kBasicOps,
                      11}) {}
    // What PrepareRequest adds for a URL.
    std::string AuthorizationFor(const std::string &url) {
        HeaderList *list = nullptr;
        HDR_Copy(nullptr, &list);
        void *word = nullptr;
        int result = 0;
        EXPECT_EQ(BASIC_AuthApi.PrepareRequest(url.c_str(), "GET", nullptr, list, nullptr, &word, 0,
                                               &result),
                  1);
        std::string value = Find(httptest::ToVector(list), "Authorization");
        EXPECT_EQ(result, value.empty() ? AUTH_NOTHING_ADDED : AUTH_HEADER_ADDED);
        HDR_Free(list);
        return value;
    }
};

class BasicNginx : public BasicTest {
  protected:
    void SetUp() override {
        BasicTest::SetUp();
        testpeers::WriteFile(nginx.dir.File("htpasswd"), "");
        std::string cmd =
            "htpasswd -bc '" + nginx.dir.File("htpasswd") + "' alice secret 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_TRUE(nginx.Start(
            "    location /private/ { auth_basic \"Test Realm\"; auth_basic_user_file " +
            nginx.dir.File("htpasswd") + "; }\n"));
        std::string root = nginx.Root();
        mkdir((root + "/private").c_str(), 0755);
        testpeers::WriteFile(root + "/private/p.txt", "ok\n");
        testpeers::WriteFile(root + "/private/q.txt", "q\n");
        testpeers::Own(root);
    }
    std::string Url(const std::string &path) {
        return "http://127.0.0.1:" + std::to_string(nginx.port) + path;
    }
    testpeers::Nginx nginx;
};

TEST_F(BasicNginx, AsksOnceThenSendsStoredCredentials) {
    authtest::TheQueue().answers = {{1, "alice", "secret"}};
    int loads = 0;
    Recorder r = Follow(Url("/private/p.txt"), 0, {}, "GET", 5, &loads);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "ok\n");
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(authtest::TheQueue().opened, 1);
    EXPECT_EQ(authtest::TheQueue().realms, std::vector<std::string>{"Test Realm"});

    // The same directory goes out with the header at once.
    Recorder again = Follow(Url("/private/q.txt"), 0, {}, "GET", 5, &loads);
    EXPECT_EQ(again.body, "q\n");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(AuthorizationFor(Url("/private/x")), "Basic YWxpY2U6c2VjcmV0");

    // Never to another scheme, port or directory.
    EXPECT_EQ(AuthorizationFor("https://127.0.0.1:" + std::to_string(nginx.port) + "/private/x"),
              "");
    EXPECT_EQ(AuthorizationFor("http://127.0.0.1:1/private/x"), "");
    EXPECT_EQ(AuthorizationFor(Url("/other/x")), "");
}

TEST_F(BasicNginx, WrongPasswordsStopAtTheGuessLimit) {
    authtest::TheQueue().answers = {
        {1, "alice", "w1"}, {1, "alice", "w2"}, {1, "alice", "w3"}, {1, "alice", "w4"}};
    int loads = 0;
    Recorder r = Follow(Url("/private/p.txt"), 0, {}, "GET", 10, &loads);
    EXPECT_EQ(r.result, -401);
    EXPECT_EQ(authtest::TheQueue().opened, 3);
    EXPECT_EQ(loads, 4);
}

TEST_F(BasicNginx, CancelShowsTheRefusal) {
    authtest::TheQueue().answers = {{0, "", ""}};
    Recorder r = Follow(Url("/private/p.txt"), URL_DELIVER_ERRORS);
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.body.find("401"), std::string::npos);
    EXPECT_EQ(authtest::TheQueue().opened, 1);
}

TEST_F(BasicTest, ChallengesWithoutRealmAreNotHandled) {
    for (const char *challenge : {"Basic", "Basic foo=bar", "Basic realm"})
        ExpectNotHandled(challenge);
}

TEST_F(BasicTest, GuessOptionTakesOnlyPositiveNumbers) {
    const struct {
        const char *value;
        int rc;
        const char *kept;
    } cases[] = {
        {"0", -2, "3"}, {"-2", -2, "3"}, {"x", -2, "3"}, {"5abc", 1, "5abc"}, {"7", 1, "7"}};
    for (const auto &c : cases) {
        EXPECT_EQ(BASIC_OptionsApi.SetOption("max_password_guesses", c.value), c.rc) << c.value;
        char buffer[16];
        BASIC_OptionsApi.GetOption("max_password_guesses", buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.kept) << c.value;
        BASIC_OptionsApi.SetDefaults();
    }
}

}  // namespace

namespace {

// A dialog that stays up until the test answers it.
BasicExchange *g_open = nullptr;
int g_destroyed = 0;
int CreateAndWait(void *, void *exchange, DialogRequest *, int *result, int *) {
    *result = 1;
    g_open = static_cast<BasicExchange *>(exchange);
    g_open->dialog = &g_open;
    return 1;
}
void DestroyWaiting(void *) { g_destroyed++; }
const AuthDialogOps kWaitingOps = {CreateAndWait, DestroyWaiting};

TEST_F(BasicNginx, CancelWhileAskingTakesTheDialogDown) {
    BASIC_SetDialogOps(&kWaitingOps);
    g_open = nullptr;
    g_destroyed = 0;
    Recorder r;
    idle = [] {
        authtest::Step();
        return g_open != nullptr;
    };
    Load(r, Url("/private/p.txt"));
    ASSERT_NE(g_open, nullptr);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(HTTP_UrlApi.CancelRequest(r.handle, nullptr), RC_ABORTED);
    EXPECT_TRUE(testpeers::RunUntil([&] { return r.completed; }, 5000));
    EXPECT_EQ(r.result, RC_ABORTED);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_TRUE(authtest::TheQueue().pending.empty());
}

}  // namespace

namespace {

TEST_F(BasicNginx, WithoutADialogTheRefusalStands) {
    BASIC_SetDialogOps(nullptr);
    int loads = 0;
    Recorder r = Follow(Url("/private/p.txt"), 0, {}, "GET", 5, &loads);
    EXPECT_EQ(r.result, -401);
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(authtest::TheQueue().pending.empty());
}

}  // namespace
