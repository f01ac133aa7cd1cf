// The registry: drop-in shared objects built by the test build, built-in
// components, look-ups and the parameter list.
#include "conductor/comptabl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conductor/dialogq.h"
#include "conductor/mime.h"
#include "conductor/prefs.h"
#include "runtime/startlog.h"
#include "testing/tempdir.h"

namespace {

// ComponentPath("good") gives conductor/testdata/good.so below the binary directory. A variant
// name therefore has to match a shared object that the test build puts there.
std::string ComponentPath(const std::string &variant) {
    return std::string(OSTREL_BINARY_DIR) + "/conductor/testdata/" + variant + ".so";
}

// ASSERT_TRUE here ends this helper and not the calling test: a failed copy is recorded as a
// failure, but the test goes on to its next line.
void CopyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << from;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(out.good());
    // The mode is set outright, since the registry refuses a file that its group or others may
    // write. Without this line the outcome would hang on the umask of the test run.
    chmod(to.c_str(), 0644);
}

// A file that cannot be opened gives an empty string, so a missing events file shows up as a
// failed search in the caller.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log written since `from`, cut into chunks that each start with
// "Load Component " (directory order is the system's).
std::vector<std::string> LoadChunks(size_t from) {
    // The caller takes `from` from MAIN_LogLength before the step under test, which keeps the
    // lines of earlier tests out of the result.
    std::string log(MAIN_LogText() + from);
    std::vector<std::string> chunks;
    const std::string mark = "Load Component ";
    for (size_t at = log.find(mark); at != std::string::npos;) {
        // Searching from at + 1 steps past the mark just found. With "Load Component
        // a.\nfailed.\nLoad Component b.\n" the first chunk runs up to the second mark and so
        // keeps its "failed." line; the last chunk takes the rest of the log.
        size_t next = log.find(mark, at + 1);
        chunks.push_back(log.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    // The order is by byte value, so capitals come first: X.SO lands before bad_type.so, which the
    // fixed chunk numbers in the drop-in test rely on.
    std::sort(chunks.begin(), chunks.end());
    return chunks;
}

// Gives each test an initialised registry, an empty lib directory and the name of an events file,
// all below a temporary root. TearDown terminates the registry again, so a test that terminates it
// for its own checks initialises it once more before it ends.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::MakeTempDir("cdreg");
        ASSERT_FALSE(root_.empty());
        chmod(root_.c_str(), 0755);
        lib_ = root_ + "/lib";
        // A umask can take bits away from 0755 but not add any, so lib starts out closed to
        // writing by group and others, as the loader demands.
        ASSERT_EQ(mkdir(lib_.c_str(), 0755), 0);
        events_ = root_ + "/events";
        // The drop-in objects report their calls in the file named by this variable, so it is set
        // before a test can load one of them.
        setenv("CD_TEST_EVENTS", events_.c_str(), 1);
        ASSERT_EQ(COMPTABL_Initialize(), 1);
    }
    void TearDown() override {
        // The registry goes down first, while the directory with the loaded objects and the events
        // variable are both still there.
        COMPTABL_Terminate();
        unsetenv("CD_TEST_EVENTS");
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string root_, lib_, events_;
};

// One directory holds loadable, broken and irrelevant entries together. The test then checks the
// log, the registered handlers and the recorded calls, to show that one bad component does not
// keep the others out.
TEST_F(RegistryTest, DropInsLoadFromLibDirectoryAndFailuresAreLoggedAndSkipped) {
    for (const char *variant : {"good", "no_entry", "entry_fails", "bad_type", "part_way"})
        CopyFile(ComponentPath(variant), lib_ + "/" + variant + ".so");
    // The upper-case suffix has to be accepted. The copy named y.so.1 must be passed over because
    // .so is not at its end, and d.so because it is a directory; neither may leave a log line.
    CopyFile(ComponentPath("second"), lib_ + "/X.SO");
    CopyFile(ComponentPath("good"), lib_ + "/y.so.1");
    ASSERT_EQ(mkdir((lib_ + "/d.so").c_str(), 0755), 0);

    size_t before = MAIN_LogLength();
    // The result is 1 although several components fail: it tells that the directory was read, not
    // that each file in it loaded.
    EXPECT_EQ(COMPTABL_LoadDropIns(lib_.c_str()), 1);

    std::vector<std::string> chunks = LoadChunks(before);
    // Six chunks are the five variants and X.SO. The chunks are indexed below, so a wrong count
    // has to end the test here.
    ASSERT_EQ(chunks.size(), 6u) << MAIN_LogText() + before;
    EXPECT_EQ(chunks[0], "Load Component X.SO.\n");
    EXPECT_EQ(chunks[1], "Load Component bad_type.so.\nInvalid value for iHandlerType.\n");
    EXPECT_EQ(chunks[2], "Load Component entry_fails.so.\nfailed.\n");
    EXPECT_EQ(chunks[3], "Load Component good.so.\n");
    // rfind with position 0 is a test for a prefix. The text between this start and the end
    // checked below comes from the dynamic loader and may name the temporary path, so it is left
    // unchecked.
    EXPECT_EQ(chunks[4].rfind("Load Component no_entry.so.\n", 0), 0u);
    const std::string missing = "undefined symbol: VO_GetComponentEntryPoints.\n";
    // The sizes are unsigned: for a shorter chunk the subtraction in the next line would wrap
    // round to a huge position.
    ASSERT_GE(chunks[4].size(), missing.size());
    EXPECT_EQ(chunks[4].substr(chunks[4].size() - missing.size()), missing);
    EXPECT_EQ(chunks[5], "Load Component part_way.so.\nfailed.\n");

    // What registered: both good handlers, the valid handler of bad_type, X.SO.
    std::vector<std::string> names;
    // The iterator has to start as null. Type 0 asks for every handler, and each name is copied
    // into a string, so the list does not depend on the records afterwards.
    HandlerIterator *it = nullptr;
    while (const HandlerRecord *record = COMPTABL_NextHandlerRecord(0, &it)) {
        names.push_back(record->info->name);
        EXPECT_EQ(std::string(record->component->fileName).rfind(lib_ + "/", 0), 0u);
        EXPECT_EQ(record->component->loaded, 1);
    }
    COMPTABL_FreeIterator(it);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bad_type_1", "good_0", "good_1", "second_0"}));
    EXPECT_NE(COMPTABL_FindHandler(CRITERIA_SCHEME, "GOOD1"), nullptr);
    EXPECT_EQ(COMPTABL_FindHandlerByName("part_way_0"), nullptr);

    // The component that failed part-way had its handler withdrawn before
    // its code went away.
    std::string events = ReadFile(events_);
    size_t terminated = events.find("part_way terminate 0\n");
    ASSERT_NE(terminated, std::string::npos) << events;
    EXPECT_NE(events.find("part_way free 0\n"), std::string::npos);
    size_t unloaded = events.find("part_way unloaded 0\n");
    // dlclose does not promise to unmap an object at once, so the "unloaded" line may be absent.
    // If it is there, it must come after the handler's termination, because that call runs code
    // inside the object.
    if (unloaded != std::string::npos) {
        EXPECT_LT(terminated, unloaded);
    }

    // Shutdown terminates each handler, then each component.
    COMPTABL_Terminate();
    events = ReadFile(events_);
    EXPECT_NE(events.find("good terminate 1\n"), std::string::npos);
    EXPECT_LT(events.find("good terminate 1\n"), events.find("good terminate-component 0\n"));
    // TearDown terminates the registry again, so it is brought back up to leave the fixture in its
    // usual state.
    ASSERT_EQ(COMPTABL_Initialize(), 1);
}

// An absent directory gives -1 and an empty one 1, so a caller can tell them apart. Neither adds
// to the log, which the unchanged length proves.
TEST_F(RegistryTest, MissingOrEmptyLibDirectoryLogsNothing) {
    size_t before = MAIN_LogLength();
    EXPECT_EQ(COMPTABL_LoadDropIns((root_ + "/absent").c_str()), -1);
    EXPECT_EQ(COMPTABL_LoadDropIns(lib_.c_str()), 1);
    EXPECT_EQ(MAIN_LogLength(), before);
}

// Takes the reasons for refusal one at a time: a file its group may write (0664), a directory
// anybody may write (0777), and a file with a foreign owner. After each, good_0 must be missing
// from the registry.
TEST_F(RegistryTest, WritableByOthersIsNotLoaded) {
    CopyFile(ComponentPath("good"), lib_ + "/shared.so");
    chmod((lib_ + "/shared.so").c_str(), 0664);
    size_t before = MAIN_LogLength();
    EXPECT_EQ(COMPTABL_LoadDropIns(lib_.c_str()), 1);
    EXPECT_EQ(std::string(MAIN_LogText() + before),
              "Load Component shared.so.\nSkipped: the file may be changed by other users.\n");
    EXPECT_EQ(COMPTABL_FindHandlerByName("good_0"), nullptr);

    // The file gets its acceptable mode back, so that the directory's mode is the one reason left
    // for refusing it. The log then holds a single line for the directory and no "Load Component"
    // line, since its files are not tried.
    chmod((lib_ + "/shared.so").c_str(), 0644);
    chmod(lib_.c_str(), 0777);
    before = MAIN_LogLength();
    EXPECT_EQ(COMPTABL_LoadDropIns(lib_.c_str()), 1);
    EXPECT_EQ(std::string(MAIN_LogText() + before),
              "Skip Components in " + lib_ + "/: the directory may be changed by other users.\n");
    EXPECT_EQ(COMPTABL_FindHandlerByName("good_0"), nullptr);

    // Owned by another user (not root) is refused too.
    chmod(lib_.c_str(), 0755);
    // Changing a file's owner to another user takes root rights. In other runs the && stops before
    // chown and this part is left out. The modes are acceptable again here, so the owner alone
    // decides.
    if (geteuid() == 0 && chown((lib_ + "/shared.so").c_str(), 65534, 65534) == 0) {
        before = MAIN_LogLength();
        EXPECT_EQ(COMPTABL_LoadDropIns(lib_.c_str()), 1);
        EXPECT_NE(std::string(MAIN_LogText() + before).find("Skipped"), std::string::npos);
        EXPECT_EQ(COMPTABL_FindHandlerByName("good_0"), nullptr);
    }
}

// A plain TEST without the fixture, as the path is worked out without an initialised registry. An
// unset variable and a relative root both give 0; an absolute root gets "/lib" added. The variable
// is removed at the end because later tests in the process share the environment.
TEST(ComponentDirectoryTest, ComesOnlyFromTheInstallationRoot) {
    char buffer[256];
    unsetenv("OSTREL_HOME");
    EXPECT_EQ(COMPTABL_ComponentDirectory(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    setenv("OSTREL_HOME", "relative/root", 1);
    EXPECT_EQ(COMPTABL_ComponentDirectory(buffer, sizeof buffer), 0);
    setenv("OSTREL_HOME", "/opt/ostrel", 1);
    EXPECT_EQ(COMPTABL_ComponentDirectory(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/opt/ostrel/lib");
    unsetenv("OSTREL_HOME");
}

// ---- a built-in component with one handler of each kind ----

int g_marker;
int HttpSetOption(const char *, const char *) { return 1; }
// The table ends with a row of nulls. Its one option formats as 30 whatever name is asked for, and
// the preferences test reads that number back. A failed OPT_GetAll becomes -3.
int HttpGetOptionList(OptionList **list) {
    static const OptionRow rows[] = {
        {"http_timeout", "Timeout",
         [](const char *, char *buffer, int size) { return OPT_FormatInt(buffer, size, 30); },
         nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    *list = OPT_GetAll(rows);
    return *list ? 1 : -3;
}
// The list came from OPT_GetAll, so it goes back through the matching OPT_FreeAll.
int HttpFreeOptionList(OptionList *list) { return OPT_FreeAll(list); }
// The four null slots are operations this handler does not offer; it can set an option, list its
// options and free the list.
const API_Options kHttpOptions = {HttpSetOption, nullptr,           nullptr,           nullptr,
                                  nullptr,       HttpGetOptionList, HttpFreeOptionList};
// The first row of g_builtIns uses both entries and the second, with a count of 1, just the URL
// entry. g_marker merely lends its address as a recognisable table pointer.
ApiEntry g_urlApis[] = {{API_ID_URL, &g_marker}, {API_ID_OPTIONS, &kHttpOptions}};
ApiEntry g_authApis[] = {{API_ID_AUTH, &g_marker}};
HeaderPair g_htmlPairs[] = {{"content-type", "text/html"}};
char g_htmlSuffixes[][16] = {".htm", ".html"};
MediaCriteria g_html = {1, g_htmlPairs, 2, g_htmlSuffixes};
int32_t g_printKind = 1;
AuthTrigger g_trigger = {401, "WWW-Authenticate", "Basic"};
AuthCriteria g_basic = {AUTH_CATEGORY_CREDENTIALS, 1, &g_trigger};
// The resting value -1 matches no index, so every handler initialises unless a test sets this.
int g_initializeFails = -1;  // index whose InitializeHandler fails
// BuiltInInit stores what the registry passed to it here and in g_services, so that the look-up
// test can examine it.
void *g_urlArgument;
ServiceList g_services;

// One handler as table data. What criteria points to depends on form: a string for schemes and
// networks, an int32_t for output, and a MediaCriteria or AuthCriteria for the other two.
struct BuiltIn {
    const char *name;
    int32_t type;
    int32_t form;
    void *criteria;
    ApiEntry *apis;
    int apiCount;
};
// The first two rows claim the same scheme in different case. A look-up of "HtTp" thus shows both
// that case is ignored and that the earlier registration wins. Tests refer to rows by index, so
// their order matters.
BuiltIn g_builtIns[] = {
    {"HTTP", HANDLER_URL, CRITERIA_SCHEME, const_cast<char *>("http"), g_urlApis, 2},
    {"HTTP2", HANDLER_URL, CRITERIA_SCHEME, const_cast<char *>("HTTP"), g_urlApis, 1},
    {"Unix_TCP", HANDLER_NET, CRITERIA_NET, const_cast<char *>("tcp"), nullptr, 0},
    {"HTML", HANDLER_MEDIA, CRITERIA_MEDIA, &g_html, nullptr, 0},
    {"PrintCommand", HANDLER_OUTPUT, CRITERIA_OUTPUT, &g_printKind, nullptr, 0},
    {"Basic", HANDLER_AUTH, CRITERIA_AUTH, &g_basic, g_authApis, 1},
};
// A variable, so that a test can present a component without handlers. The tests share it, and
// whoever changes it has to put 6 back.
int g_builtInCount = 6;

int BuiltInInfo(ComponentInfo *) { return 1; }
int BuiltInCount() { return g_builtInCount; }
// Criteria and interfaces point straight at the static tables above. Nothing is allocated for a
// handler, which is why BuiltInFree has nothing to release.
int BuiltInHandler(int index, HandlerInfo *info) {
    if (index < 0 || index >= g_builtInCount) return RC_BAD_ARGUMENT;
    const BuiltIn &b = g_builtIns[index];
    info->iHandlerType = b.type;
    info->criteria_form = b.form;
    info->criteria = b.criteria;
    info->interfaces = b.apis;
    info->interface_count = b.apiCount;
    snprintf(info->name, sizeof info->name, "%s", b.name);
    snprintf(info->vendor, sizeof info->vendor, "Velmarch");
    return 1;
}
int BuiltInFree(int, HandlerInfo *) { return 1; }
// Keeps the argument of index 0, a URL handler, because that kind receives the buffer pool.
// Returning -1 for the chosen index plays a handler that cannot start.
int BuiltInInit(int index, void *argument, ServiceList services, int) {
    if (index == 0) g_urlArgument = argument;
    g_services = services;
    return index == g_initializeFails ? -1 : 1;
}
int BuiltInTerminate(int, int) { return 1; }
int BuiltInTerminateComponent() { return 1; }
const ComponentEntryTable kBuiltIn = {
    BuiltInInfo, BuiltInCount,     BuiltInHandler,           BuiltInFree,
    BuiltInInit, BuiltInTerminate, BuiltInTerminateComponent};
int BuiltInEntry(const ComponentEntryTable **out) {
    *out = &kBuiltIn;
    return 1;
}
// Reports success without setting the table pointer, a case the registry has to catch itself.
int NoTableEntry(const ComponentEntryTable **) { return 1; }

TEST_F(RegistryTest, LookupsGoByKindKeyNameAndInterface) {
    ASSERT_EQ(COMPTABL_LoadStaticComponent(BuiltInEntry), 1);
    const HandlerInfo *http = COMPTABL_FindHandler(CRITERIA_SCHEME, "HtTp");
    ASSERT_NE(http, nullptr);
    EXPECT_STREQ(http->name, "HTTP");  // the first registered wins
    EXPECT_STREQ(COMPTABL_FindHandler(CRITERIA_NET, "TCP")->name, "Unix_TCP");
    EXPECT_STREQ(COMPTABL_FindHandler(CRITERIA_MEDIA, "Text/HTML")->name, "HTML");
    // For output the key is a pointer to an int32_t, and the value behind it is compared: 1 equals
    // g_printKind and is found, 2 is not.
    int32_t kind = 1, other = 2;
    EXPECT_STREQ(COMPTABL_FindHandler(CRITERIA_OUTPUT, &kind)->name, "PrintCommand");
    EXPECT_EQ(COMPTABL_FindHandler(CRITERIA_OUTPUT, &other), nullptr);
    // The scheme handler for "http" is registered, yet under these form numbers the same key must
    // find nothing: a key counts only within its own kind.
    for (int form : {3, 5, 7}) EXPECT_EQ(COMPTABL_FindHandler(form, "http"), nullptr) << form;
    EXPECT_EQ(COMPTABL_FindHandler(CRITERIA_SCHEME, "ftp"), nullptr);

    EXPECT_STREQ(COMPTABL_FindHandlerByName("unix_tcp")->name, "Unix_TCP");
    EXPECT_EQ(COMPTABL_FindApi(http, API_ID_OPTIONS), &kHttpOptions);
    EXPECT_EQ(COMPTABL_FindApi(http, API_ID_NET), nullptr);
    // A null handler gives a null interface, so the result of a failed FindHandler can be passed
    // straight on.
    EXPECT_EQ(COMPTABL_FindApi(nullptr, API_ID_URL), nullptr);
    EXPECT_EQ(COMPTABL_FindHandlerApi(CRITERIA_SCHEME, "http", API_ID_URL), &g_marker);
    EXPECT_EQ(COMPTABL_FindApiByName("basic", API_ID_AUTH), &g_marker);

    // Iteration by type keeps registration order.
    HandlerIterator *it = nullptr;
    std::vector<std::string> urls;
    while (const HandlerInfo *info = COMPTABL_NextHandler(HANDLER_URL, &it))
        urls.push_back(info->name);
    COMPTABL_FreeIterator(it);
    EXPECT_EQ(urls, (std::vector<std::string>{"HTTP", "HTTP2"}));

    // URL handlers get {pool, 0}; everyone gets the two services.
    ASSERT_NE(g_urlArgument, nullptr);
    EXPECT_EQ(static_cast<BufferPool **>(g_urlArgument)[0], COMPTABL_BufferPool());
    EXPECT_EQ(static_cast<void **>(g_urlArgument)[1], nullptr);
    ASSERT_NE(g_services, nullptr);
    EXPECT_EQ(g_services[0].id, API_ID_SYSTEM);
    EXPECT_EQ(g_services[1].id, API_ID_DIALOG);
    EXPECT_EQ(g_services[1].table, &CD_DialogApi);
}

// With the one authentication handler, Basic, the count is 3 + 1 = 4. Its entry comes after the
// fixed ones and carries the handler's interface table and, as context, its criteria.
TEST_F(RegistryTest, ParameterListHasThreeFixedEntriesAndOnePerAuthHandler) {
    ASSERT_EQ(COMPTABL_LoadStaticComponent(BuiltInEntry), 1);
    ASSERT_EQ(MakeParmList(), 1);
    int count = 0;
    ParmList parms = COMPTABL_ParmList(&count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(parms[0].id, API_ID_NET);
    EXPECT_EQ(parms[1].id, API_ID_REQUEST);
    EXPECT_EQ(parms[2].id, API_ID_UPLOAD);
    EXPECT_EQ(parms[3].id, API_ID_AUTH);
    EXPECT_EQ(parms[3].table, &g_marker);
    EXPECT_EQ(parms[3].context, &g_basic);
    // The list is released while the registry whose handlers it points to is still up, the same
    // order that CD_TerminateConductor keeps.
    COMPTABL_FreeParmList();
}

// The component has to be loaded first, since both registries collect from the handlers already
// present. An option is filed under vendor, handler name and option name; the suffix and content
// type come from g_html. The fixture looks after the component registry alone, so preferences and
// MIME are started and ended here.
TEST_F(RegistryTest, HandlersGiveTheirOptionsAndContentTypesToTheRegistries) {
    ASSERT_EQ(COMPTABL_LoadStaticComponent(BuiltInEntry), 1);
    ASSERT_EQ(PREFS_Initialize(), 1);
    EXPECT_EQ(COMPTABL_GetAllPrefs(), 1);
    EXPECT_EQ(PREFS_GetInt("Velmarch", "HTTP", "http_timeout"), 30);
    PREFS_Terminate();

    ASSERT_EQ(MIME_Initialize(), 1);
    EXPECT_EQ(MIME_RegisterHandlers(), 1);
    EXPECT_STREQ(MIME_TypeForSuffix(".html"), "text/html");
    ViewerList *list = MIME_ViewersForType("text/html");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    EXPECT_STREQ(list->entries[0].handler->name, "HTML");
    MIME_Terminate();
}

// Index 2 is Unix_TCP, whose start fails, and index 3 is HTML, given the invalid type 0.
// PrintCommand at index 4 comes after both, so finding it proves that registration went on.
TEST_F(RegistryTest, FailingInitializationOrInvalidTypeSkipsOnlyThatHandler) {
    g_initializeFails = 2;
    g_builtIns[3].type = 0;
    ASSERT_EQ(COMPTABL_LoadStaticComponent(BuiltInEntry), 1);
    // Both changes are undone straight after the load, since the other tests use the same globals.
    g_initializeFails = -1;
    g_builtIns[3].type = HANDLER_MEDIA;
    EXPECT_EQ(COMPTABL_FindHandlerByName("Unix_TCP"), nullptr);
    EXPECT_EQ(COMPTABL_FindHandlerByName("HTML"), nullptr);
    EXPECT_NE(COMPTABL_FindHandlerByName("PrintCommand"), nullptr);
}

// A null entry function and one that delivers no table have different error results. The second
// COMPTABL_Initialize gives -1 because SetUp has already initialised the registry.
TEST_F(RegistryTest, StaticComponentResults) {
    EXPECT_EQ(COMPTABL_LoadStaticComponent(nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(COMPTABL_LoadStaticComponent(NoTableEntry), -1);
    EXPECT_EQ(COMPTABL_Initialize(), -1);
    g_builtInCount = 0;  // a component without handlers is still listed
    EXPECT_EQ(COMPTABL_LoadStaticComponent(BuiltInEntry), 1);
    g_builtInCount = 6;
}

}  // namespace
