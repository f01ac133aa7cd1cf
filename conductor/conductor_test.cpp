// Conductor start-up and shutdown: components in their order, the FAILED
// lines of the start-up log, and a clean take-down.
#include "conductor/conductor.h"

#include <sys/stat.h>

#include <fstream>

#include "conductor/comptabl.h"
#include "conductor/loadurl.h"
#include "conductor/mime.h"
#include "conductor/pages_test_support.h"
#include "conductor/prefs.h"
#include "conductor/reqservices.h"
#include "conductor/reqtable.h"
#include "conductor/viewhost.h"
#include "shell/startlog.h"

namespace pages_test {
namespace {

int RefusingEntry(const ComponentEntryTable **) { return -1; }

class ConductorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PREFS_Initialize(), 1);
        ASSERT_EQ(MIME_Initialize(), 1);
        char pattern[] = "/tmp/cdstartXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        g_failFixture = false;
        logStart_ = MAIN_LogLength();
        unsetenv("OSTREL_HOME");
    }
    void TearDown() override {
        CD_TerminateConductor();
        CD_SetComponents(nullptr);
        CD_SetMediaStage(nullptr);
        CD_SetEngineServices(nullptr);
        MIME_Terminate();
        PREFS_Terminate();
        unsetenv("OSTREL_HOME");
        system(("rm -rf '" + root_ + "'").c_str());
    }
    void InstallDropIn() {
        mkdir((root_ + "/lib").c_str(), 0755);
        std::string path = root_ + "/lib/good.so";
        std::ifstream in(std::string(OSTREL_BINARY_DIR) + "/conductor/testdata/good.so",
                         std::ios::binary);
        ASSERT_TRUE(in);
        std::ofstream out(path, std::ios::binary);
        out << in.rdbuf();
        out.close();
        chmod(path.c_str(), 0755);
        setenv("OSTREL_HOME", root_.c_str(), 1);
    }
    std::string Log() const { return std::string(MAIN_LogText() + logStart_); }

    std::string root_;
    size_t logStart_ = 0;
};

std::vector<std::string> HandlerNames(int type) {
    std::vector<std::string> names;
    HandlerIterator *it = nullptr;
    while (const HandlerInfo *info = COMPTABL_NextHandler(type, &it)) names.push_back(info->name);
    COMPTABL_FreeIterator(it);
    return names;
}

TEST_F(ConductorTest, StartsWithComponentsInOrderAndStopsCleanly) {
    InstallDropIn();
    const ConductorComponents components = {FixtureEntry, nullptr};
    CD_SetComponents(&components);
    for (int run = 0; run < 2; ++run) {
        logStart_ = MAIN_LogLength();
        ASSERT_EQ(CD_InitializeConductor(), 1) << Log();
        // Internal handlers first, then drop-ins, static, the disk cache.
        std::vector<std::string> url = HandlerNames(HANDLER_URL);
        ASSERT_GE(url.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(url.begin(), url.begin() + 5),
                  (std::vector<std::string>{"OSTREL_UH", "Error_UH", "good_0", "good_1",
                                            "FakeUrl"}));
        EXPECT_NE(COMPTABL_FindHandler(CRITERIA_SCHEME, "dcache"), nullptr);
        EXPECT_NE(Log().find("Load Component good.so.\n"), std::string::npos) << Log();
        EXPECT_NE(Log().find("CD_InitializeConductor: (LoadSSLHandler) not present.\n"),
                  std::string::npos);
        EXPECT_EQ(Log().find("FAILED"), std::string::npos) << Log();
        int count = 0;
        EXPECT_NE(COMPTABL_ParmList(&count), nullptr);
        EXPECT_EQ(count, 5);  // three, and one per authentication handler
        EXPECT_NE(CD_StandardHeader(), nullptr);
        EXPECT_EQ(DC_EntryCount(), 0);
        EXPECT_EQ(MIME_TypeForSuffix(".fk") != nullptr, true);
        EXPECT_EQ(CD_MediaStageApi(), &CD_MediaStageTable);
        EXPECT_EQ(CD_GetEngineServices()->StartMediaInWindow, CD_StartMediaInWindow);
        EXPECT_EQ(CD_GetEngineServices()->requestApi, &CD_RequestApi);
        CD_TerminateConductor();
        EXPECT_EQ(COMPTABL_FindHandler(CRITERIA_SCHEME, "ostrel"), nullptr);
        EXPECT_EQ(CD_StandardHeader(), nullptr);
    }
}

TEST_F(ConductorTest, MissingLibDirectoryIsNoFailure) {
    setenv("OSTREL_HOME", root_.c_str(), 1);  // no lib folder in it
    const ConductorComponents components = {FixtureEntry, nullptr};
    CD_SetComponents(&components);
    ASSERT_EQ(CD_InitializeConductor(), 1);
    EXPECT_EQ(Log().find("Load Component"), std::string::npos);
    EXPECT_EQ(HandlerNames(HANDLER_URL).front(), "OSTREL_UH");
}

TEST_F(ConductorTest, FailingBuiltInStepsLogTheirLine) {
    struct Case {
        ComponentEntryFunction staticEntry;
        ComponentEntryFunction sslEntry;
        bool failFixture;
        const char *line;
    } cases[] = {
        {nullptr, nullptr, false, "CD_InitializeConductor: (LoadStaticHandlers) FAILED.\n"},
        {FixtureEntry, nullptr, true, "CD_InitializeConductor: (LoadStaticHandlers) FAILED.\n"},
        {FixtureEntry, RefusingEntry, false, "CD_InitializeConductor: (LoadSSLHandler) FAILED.\n"},
    };
    for (const Case &c : cases) {
        logStart_ = MAIN_LogLength();
        const ConductorComponents components = {c.staticEntry, c.sslEntry};
        CD_SetComponents(&components);
        g_failFixture = c.failFixture;
        EXPECT_EQ(CD_InitializeConductor(), 0);
        const std::string log = Log();
        ASSERT_GE(log.size(), strlen(c.line));
        EXPECT_EQ(log.substr(log.size() - strlen(c.line)), c.line);
        CD_TerminateConductor();
    }
}

}  // namespace
}  // namespace pages_test
