// The conductor started with the program's own static component: every
// built-in handler registered, listed on the handler page, and all of it
// taken down again without leaks.
#include "shell/static_component.h"

#include "conductor/conductor.h"
#include "conductor/loadurl.h"
#include "conductor/mime.h"
#include "conductor/pages_test_support.h"
#include "conductor/prefs.h"
#include "conductor/reqservices.h"
#include "runtime/startlog.h"
#include "shell/colors.h"
#include "testing/program/shell_app.h"

namespace pages_test {
namespace {

// Prepares what the conductor needs but leaves starting it to the test, which can then check the
// result and show the log. TearDown takes everything down again, also when a fatal check has ended
// the test early.
class StaticComponentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No display: one a test before left may be gone with its server.
        testsupport::ResetShellState();
        // An installation named in the caller's environment must not influence the result.
        unsetenv("OSTREL_HOME");
        ASSERT_EQ(PREFS_Initialize(), 1);
        ASSERT_EQ(MIME_Initialize(), 1);
        // The display services, as the shell offers them to every handler.
        COMPTABL_SetSystemApi(&VO_SYS_Api);
        // Static because its address is handed over and has to stay valid until TearDown withdraws
        // it.
        static const ConductorComponents kComponents = {STATIC_GetComponentEntryPoints, nullptr};
        CD_SetComponents(&kComponents);
    }
    void TearDown() override {
        // The conductor goes first, while the component, the display services, the MIME table and
        // the preferences it was started with are still in place.
        CD_TerminateConductor();
        CD_SetComponents(nullptr);
        COMPTABL_SetSystemApi(nullptr);
        CD_SetMediaStage(nullptr);
        CD_SetEngineServices(nullptr);
        MIME_Terminate();
        PREFS_Terminate();
    }
};

TEST_F(StaticComponentTest, EveryBuiltInHandlerIsRegisteredAndListed) {
    // Remembers where the log stands, so that a failure prints only what this start of the
    // conductor added.
    size_t logStart = MAIN_LogLength();
    ASSERT_EQ(CD_InitializeConductor(), 1) << MAIN_LogText() + logStart;
    struct Key {
        int form;
        const char *key;
        const char *name;
    } keys[] = {{CRITERIA_NET, "tcp", "Unix_TCP"},        {CRITERIA_NET, "socks", "SOCKS"},
                {CRITERIA_SCHEME, "http", "HTTP"},        {CRITERIA_SCHEME, "https", "HTTPS"},
                {CRITERIA_SCHEME, "file", "FILE"},        {CRITERIA_SCHEME, "ftp", "FTP"},
                {CRITERIA_SCHEME, "gopher", "Gopher"},    {CRITERIA_SCHEME, "finger", "Finger"},
                {CRITERIA_SCHEME, "smtp", "SMTP"},        {CRITERIA_SCHEME, "mailto", "MAILTO"},
                {CRITERIA_SCHEME, "ostrel", "OSTREL_UH"}, {CRITERIA_SCHEME, "error", "Error_UH"}};
    for (const Key &k : keys) {
        const HandlerInfo *info = COMPTABL_FindHandler(k.form, k.key);
        // Fatal, because the next line reads through the pointer.
        ASSERT_NE(info, nullptr) << k.key;
        EXPECT_STREQ(info->name, k.name);
    }
    for (const char *name : {"PrintCommand", "HTML", "TEXT", "GIF", "JPEG", "XBM", "Basic",
                             "Digest", "Cookies", "FTP2HTML", "GOPHER2HTML"})
        EXPECT_NE(COMPTABL_FindHandlerByName(name), nullptr) << name;
    // Null starts the walk, and each call continues from where the last one stopped. The three
    // stream handlers must come in the order of the component's table, since that order decides
    // precedence.
    HandlerIterator *it = nullptr;
    const HandlerInfo *stream = COMPTABL_NextHandler(HANDLER_STREAM, &it);
    ASSERT_NE(stream, nullptr);
    EXPECT_STREQ(stream->name, "FTP2HTML");
    stream = COMPTABL_NextHandler(HANDLER_STREAM, &it);
    ASSERT_NE(stream, nullptr);
    EXPECT_STREQ(stream->name, "GOPHER2HTML");
    const HandlerInfo *push = COMPTABL_NextHandler(HANDLER_STREAM, &it);
    // Freed before the check of the last result, because a failed ASSERT returns at once.
    COMPTABL_FreeIterator(it);
    ASSERT_NE(push, nullptr);
    // Only the first ten letters, the length of "SERVERPUSH", are compared; the rest of the name
    // is left open.
    EXPECT_EQ(std::string(push->name).compare(0, 10, "SERVERPUSH"), 0);
    for (const char *suffix : {".html", ".txt", ".gif", ".jpg", ".xbm"})
        EXPECT_NE(MIME_TypeForSuffix(suffix), nullptr) << suffix;

    PageResult page;
    ASSERT_EQ(RunPage("ostrel:handlers", &page), 1);
    const size_t from = page.body.find("<H2>Media Handlers");
    const size_t to = page.body.find("<H2>URL Handlers");
    // A missing media heading fails here too, since npos is the largest size_t value.
    ASSERT_LT(from, to);
    const std::string section = page.body.substr(from, to - from);
    int rows = 0;
    // Each row of the table is recognised by its first cell, the component's name; searching again
    // from one character further on finds the next.
    for (size_t at = section.find("<tr align=center><td>static_component"); at != std::string::npos;
         at = section.find("<tr align=center><td>static_component", at + 1))
        ++rows;
    EXPECT_EQ(rows, 5);  // HTML, TEXT, GIF, JPEG, XBM
    EXPECT_NE(section.find("content-type:image/jpeg"), std::string::npos);
    // The number agrees with the names above: ten of the twelve keys, eleven handlers found by
    // name and the server push handler make 22. The "ostrel" and "error" schemes are not the
    // component's.
    EXPECT_EQ(STATIC_HandlerCount(), 22);
}

}  // namespace
}  // namespace pages_test
