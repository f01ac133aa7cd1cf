// The request services over real loads: a built-in test component serves
// "http" and "error" and shows "text/plain"; windows are records without
// widgets. External viewers are shell scripts that record their arguments.
#include "conductor/reqservices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/dcache.h"
#include "conductor/dcwriter.h"
#include "conductor/diskcache.h"
#include "conductor/loadurl.h"
#include "conductor/mime.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqtable.h"
#include "conductor/sinks.h"
#include "conductor/tempfiles.h"
#include "conductor/window.h"
#include "include/api_upload.h"
#include "include/api_url.h"
#include "include/window_services.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "testing/program/external_viewer.h"
#include "testing/tempdir.h"

namespace {

struct Start {
    std::string url, method, headers, body;
    RequestRecord *record;
};
std::vector<Start> g_starts;

int StartRequest(UrlRequest *request, uint32_t, void **out) {
    Start s;
    s.url = request->url;
    s.method = request->method ? request->method : "";
    char *text = HDR_Format(request->headers);
    s.headers = text ? text : "";
    MEM_Free(text);
    s.record = static_cast<RequestRecord *>(request->parms[1].context);
    if (request->parms[2].table) {
        auto upload = static_cast<const API_Upload *>(request->parms[2].table);
        char buffer[256];
        int32_t length = sizeof buffer;
        int n = upload->Read(request->parms[2].context, buffer, &length);
        if (n > 0) s.body.assign(buffer, static_cast<size_t>(n));
    }
    g_starts.push_back(s);
    *out = MEM_Calloc(1, 8);
    return 1;
}
int IsDone(void *) { return 0; }
int SetInterval(void *, int) { return 1; }
int GetProgress(void *, UrlProgress *) { return 1; }
int Cancel(void *, UrlProgress *) { return 1; }
int FreeRequest(void *request) {
    MEM_Free(request);
    return 1;
}
const API_URL kUrlApi = {StartRequest, IsDone, SetInterval, GetProgress, Cancel, FreeRequest};
// The text/plain handler's sink keeps what reaches it.
struct Shown {
    std::string data;
    std::string headers;
    int ended = 0;
};
Shown g_shown;
int ShowCreate(void *, const API_Request *, void **instance) {
    *instance = &g_shown;
    return 1;
}
int ShowBegin(void *, HeaderList *, HeaderList *headers, uint32_t, const BackTable *, void *) {
    char *text = HDR_Format(headers);
    g_shown.headers = text ? text : "";
    MEM_Free(text);
    return 1;
}
int ShowWrite(void *, int32_t, Buffer *buffer, int *hold) {
    g_shown.data.append(BUF_ReadPtr(buffer), static_cast<size_t>(BUF_Length(buffer)));
    BUF_Release(buffer);
    *hold = 0;
    return 1;
}
int ShowFile(void *, const char *, int *) { return RC_FAIL; }
int ShowEnd(void *, int, int *hold) {
    ++g_shown.ended;
    *hold = 0;
    return 1;
}
const API_Stream kMediaStream = {ShowCreate, ShowBegin, ShowWrite, ShowFile, ShowEnd};
const int kFakeTable = 0;

const char *const kSchemes[] = {"http", "error"};
HeaderPair g_plain = {"content-type", "text/plain"};
MediaCriteria g_plainCriteria = {1, &g_plain, 0, nullptr};
ApiEntry g_urlEntries[] = {{API_ID_URL, &kUrlApi}};
ApiEntry g_mediaEntries[] = {
    {API_ID_STREAM, &kMediaStream}, {API_ID_DOCUMENT, &kFakeTable}, {API_ID_VIEW, &kFakeTable}};

int Info(ComponentInfo *info) {
    memset(info, 0, sizeof *info);
    return 1;
}
int Count(void) { return 3; }
int Handler(int index, HandlerInfo *info) {
    memset(info, 0, sizeof *info);
    snprintf(info->name, sizeof info->name, "test%d", index);
    if (index < 2) {
        info->iHandlerType = HANDLER_URL;
        info->criteria_form = CRITERIA_SCHEME;
        info->criteria = const_cast<char *>(kSchemes[index]);
        info->interface_count = 1;
        info->interfaces = g_urlEntries;
    } else {
        info->iHandlerType = HANDLER_MEDIA;
        info->criteria_form = CRITERIA_MEDIA;
        info->criteria = &g_plainCriteria;
        info->interface_count = 3;
        info->interfaces = g_mediaEntries;
    }
    return 1;
}
int Free(int, HandlerInfo *) { return 1; }
int Init(int, void *, ServiceList, int) { return 1; }
int Terminate(int, int) { return 1; }
int TerminateComponent(void) { return 1; }
const ComponentEntryTable kComponent = {Info, Count,     Handler,           Free,
                                        Init, Terminate, TerminateComponent};
int Entry(const ComponentEntryTable **out) {
    *out = &kComponent;
    return 1;
}

// Viewer records as the viewers code keeps them: a command and a
// presentation.
struct TestViewer {
    std::string command;
    int presentation;
};
const char *Command(const ViewerRecord *viewer) {
    return reinterpret_cast<const TestViewer *>(viewer)->command.c_str();
}
int Presentation(const ViewerRecord *viewer) {
    return reinterpret_cast<const TestViewer *>(viewer)->presentation;
}
const ViewerAccess kAccess = {Command, Presentation};

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits (bounded) for a file to have content.
bool WaitForFile(const std::string &path) {
    for (int i = 0; i < 200; ++i) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && info.st_size > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string Lower(const std::string &type) {
    std::string out = type;
    for (size_t i = 0; i < out.size() && out[i] != ';'; ++i)
        out[i] = static_cast<char>(tolower(out[i]));
    return out;
}

class RequestServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::MakeTempDir("ostrel-reqsvc");
        ASSERT_FALSE(dir_.empty());
        g_starts.clear();
        g_shown = Shown{};
        THR_Init();
        ASSERT_EQ(PREFS_Initialize(), 1);
        TEMP_SetFolder(dir_.c_str());
        PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Image_Cache_Size", "4");
        ASSERT_EQ(MIME_Initialize(), 1);
        ASSERT_EQ(COMPTABL_Initialize(), 1);
        ASSERT_EQ(COMPTABL_LoadStaticComponent(Entry), 1);
        ASSERT_EQ(COMPTABL_LoadStaticComponent(DCACHE_GetComponentEntryPoints), 1);
        MIME_RegisterHandlers();
        ASSERT_EQ(MakeParmList(), 1);
        ASSERT_EQ(CD_InitRequestEngine(), 1);
        ASSERT_EQ(REQTABLE_CreateDocCache(), 1);
        static EngineServices engine = {};
        engine.requestApi = &CD_RequestApi;
        engine.RunExternalViewer = CD_RunExternalViewer;
        engine.CacheHasEntry = [](const char *) { return 0; };
        CD_SetEngineServices(&engine);
        CD_SetViewerAccess(&kAccess);
        CacheKb("0");
        window_ = PLAN_NewWindow();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        TEMP_SetFolder("/tmp");
        CD_SetWindowServices(nullptr);
        for (const Start &s : g_starts)
            if (CD_IsLiveRequest(s.record)) REQTABLE_ReleaseRequest(s.record, -5);
        while (Plan *window = PLAN_First()) {
            PLAN_ReleaseDocuments(window);
            PLAN_Free(window);
        }
        REQTABLE_DestroyDocCache();
        CD_TerminateRequestEngine();
        COMPTABL_Terminate();
        MIME_Terminate();
        TEMP_DeleteAll();
        CD_RemoveViewerFiles();
        PREFS_Terminate();
        CD_SetEngineServices(nullptr);
        CD_SetViewerAccess(nullptr);
        CD_SetProgressServices(nullptr);
        THR_Init();
        DCACHE_Reset();
        testsupport::RemoveTree(dir_);
    }
    static void CacheKb(const char *kb) { DCACHE_Options.SetOption("main_cache_kb_size", kb); }

    // Loads a URL into the window and answers its request record.
    RequestRecord *Load(const char *url, int32_t target = TARGET_WINDOW, uint32_t flags = 0,
                        PostData *post = nullptr) {
        LoadRequest load;
        LOADREQ_Init(&load, url, post ? "POST" : "GET");
        load.post = post;
        size_t before = g_starts.size();
        EXPECT_EQ(CD_LoadURL(&load, {window_, nullptr, flags, target}), 1);
        return g_starts.size() > before ? g_starts.back().record : nullptr;
    }

    // A script that writes each argument on a line of its own.
    std::string RecordingViewer() {
        std::string script = dir_ + "/viewer.sh";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                              << dir_ << "/args.tmp\nmv " << dir_ << "/args.tmp " << dir_
                              << "/args\n";
        chmod(script.c_str(), 0755);
        return script;
    }

    std::string dir_;
    Plan *window_ = nullptr;
};

TEST(ViewerCommand, PathBecomesOneQuotedWordAndOtherPercentsStay) {
    struct Case {
        const char *format, *path, *expected;
    } cases[] = {
        {"xv %s", "/home/u/a b.gif", "xv '/home/u/a b.gif'"},
        {"view %s", "/home/u/it's;rm -rf x", "view '/home/u/it'\\''s;rm -rf x'"},
        {"play -v 50% %s %s", "/f", "play -v 50% '/f' %s"},
        {"mpeg_play", "/f", "mpeg_play"},
    };
    for (const Case &c : cases) {
        char line[1028];
        ASSERT_EQ(CD_FormatViewerCommand(c.format, c.path, line, sizeof line), 1) << c.format;
        EXPECT_STREQ(line, c.expected);
    }
    char line[1028];
    std::string longPath(1030, 'p');
    EXPECT_EQ(CD_FormatViewerCommand("xv %s", longPath.c_str(), line, sizeof line), -1);
}

TEST_F(RequestServicesTest, ViewerGetsThePrivateFileAsOneArgumentAndRunsNothingFromTheURL) {
    // A record as the viewers file keeps it.
    CD_SetViewerAccess(testsupport::ProgramViewerAccess());
    testsupport::ExternalViewer viewer(RecordingViewer() + " %s");
    char path[1025];
    const std::string marker = dir_ + "/x";
    std::string url = "http://host/docs/report.ps;touch " + marker + ";";
    ASSERT_EQ(CD_MakeViewerFile(url.c_str(), path, sizeof path), 1);
    std::string file(path);
    EXPECT_EQ(file.find(' '), std::string::npos);
    EXPECT_EQ(file.find(';'), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat(std::filesystem::path(file).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    CD_RunExternalViewer(viewer.record(), path);
    ASSERT_TRUE(WaitForFile(dir_ + "/args"));
    EXPECT_EQ(Read(dir_ + "/args"), file + "\n");

    // A path with shell text in it still arrives as one word.
    std::remove((dir_ + "/args").c_str());
    std::string odd = dir_ + "/a b;touch " + marker + ";'$(touch " + marker + ")";
    CD_RunExternalViewer(viewer.record(), odd.c_str());
    ASSERT_TRUE(WaitForFile(dir_ + "/args"));
    EXPECT_EQ(Read(dir_ + "/args"), odd + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(RequestServicesTest, ChoosesTheSinkByTypeTargetAndCache) {
    TestViewer save = {"", 4};
    TestViewer external = {"true %s", 2};
    MIME_AddExternalViewer("application/x-saved", reinterpret_cast<ViewerRecord *>(&save));
    MIME_AddExternalViewer("application/x-shown", reinterpret_cast<ViewerRecord *>(&external));
    struct Case {
        const char *type;
        int32_t target;
        const char *kb;
        const char *extraHeader;
        const API_Stream *expected;
        int media;
    } cases[] = {
        {"text/plain; charset=X-Mine", TARGET_WINDOW, "0", nullptr, &kMediaStream, 1},
        {"Text/Plain", TARGET_FRAME, "0", nullptr, &kMediaStream, 1},
        {"text/plain", TARGET_WINDOW, "100", nullptr, DCACHE_GetWriterApi(), 0},
        {"text/plain", TARGET_WINDOW, "100", "X-Cache-In-Use", &kMediaStream, 1},
        {"multipart/x-mixed-replace;boundary=b", TARGET_WINDOW, "100", nullptr, &CD_NoViewerApi, 0},
        {"application/x-saved", TARGET_WINDOW, "0", nullptr, &CD_NoViewerApi, 0},
        {"application/x-unknown", TARGET_WINDOW, "0", nullptr, &CD_NoViewerApi, 0},
        {"application/x-unknown", TARGET_FRAME, "0", nullptr, nullptr, 0},
        {"application/x-shown", TARGET_FRAME, "0", nullptr, nullptr, 0},
        {"application/x-shown", TARGET_WINDOW, "0", nullptr, &CD_SaveFileApi, 0},
        {"text/plain", TARGET_SAVE, "0", nullptr, &CD_DownloadFileApi, 0},
    };
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Home_Directory", dir_.c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " target " + std::to_string(c.target) + " kb " + c.kb);
        CacheKb(c.kb);
        RequestRecord *record = Load("http://host/dir/doc", c.target, LOAD_SKIP_SHARED);
        ASSERT_NE(record, nullptr);
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "X-URL", "http://host/dir/doc", -1);
        HDR_Add(&headers, "Content-Type", c.type, -1);
        if (c.extraHeader) HDR_Add(&headers, c.extraHeader, "yes", -1);
        DatasinkChoice choice;
        int chosen = CD_ChooseDatasink(record, headers, &choice);
        EXPECT_EQ(chosen, c.expected ? 1 : -1);
        EXPECT_EQ(choice.stream, c.expected);
        EXPECT_EQ(choice.media, c.media);
        if (c.expected == &kMediaStream) {
            std::string type = HDR_Get(headers, 0, "Content-Type", nullptr);
            EXPECT_EQ(type, Lower(c.type)) << "only the bare type is lower-cased";
        }
        if (c.expected == DCACHE_GetWriterApi()) {
            EXPECT_STREQ(HDR_Get(headers, 0, "X-Cache-In-Use", nullptr), "yes");
        }
        if (c.expected == &CD_SaveFileApi && c.target == TARGET_WINDOW) {
            WaitingWindow *first = CD_FirstWaiter(record);
            EXPECT_EQ(first->frameArgument, 3);
            EXPECT_STREQ(HDR_Get(headers, 0, "X-File-Name", nullptr),
                         static_cast<char *>(first->targetData));
            EXPECT_EQ(record->targetKind, TARGET_SAVE);
        }
        HDR_Free(headers);
        CD_RequestApi.Complete(record, 1);
    }
}

TEST_F(RequestServicesTest, SaveNameComesFromTheDownloadDirectoryNeverFromTheServer) {
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Download_Directory", (dir_ + "/dl ").c_str());
    // Only the URL's path names the file; without a name of its own there,
    // a made-up one (empty expectation: "kvd<pid>x<n>.tmp").
    struct Case {
        const char *url, *expected;
    } cases[] = {{"http://host/a/report.txt", "/dl/report.txt"},
                 {"http://host/ok.html?report=/.profile", "/dl/ok.html"},
                 {"http://host/a/b.txt#/c/.profile", "/dl/b.txt"},
                 {"http://host/a/.bash_profile", "/dl/_bash_profile"},
                 {"http://host/x/prefs", "/dl/prefs-download"},
                 {"http://host/a/", nullptr},
                 {"http://host/a/..?x=/.profile", nullptr},
                 {"http://host/?x=/.profile", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        RequestRecord *record = Load(c.url, TARGET_SAVE);
        ASSERT_NE(record, nullptr);
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "X-File-Name", "/home/someone/.profile", -1);
        HDR_Add(&headers, "Content-Type", "text/plain", -1);
        DatasinkChoice choice;
        ASSERT_EQ(CD_ChooseDatasink(record, headers, &choice), 1);
        EXPECT_EQ(choice.stream, &CD_DownloadFileApi);
        const std::string name = HDR_Get(headers, 0, "X-File-Name", nullptr);
        if (c.expected) {
            EXPECT_EQ(name, dir_ + c.expected);
        } else {
            EXPECT_EQ(name.rfind(dir_ + "/dl/kvd", 0), 0u) << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        }
        int count = 0;
        for (int at = 0; HDR_Get(headers, at, "X-File-Name", &at); ++at) ++count;
        EXPECT_EQ(count, 1) << "only the browser's own X-File-Name may remain";
        HDR_Free(headers);
        CD_RequestApi.Complete(record, 1);
    }
}

// Without a download folder of the user's choice, a saved link lands in
// the user's home: never in the installation nor where the browser was
// started. Without a home either, the user is told and nothing is saved.
TEST_F(RequestServicesTest, ALinkSavedWithoutADownloadDirectoryGoesToTheUsersHome) {
    static std::vector<std::string> errors;
    errors.clear();
    static const WindowServices kWindow = {[](Plan *, const char *text) { errors.push_back(text); },
                                           [](Plan *, const char *) { return 0; }};
    CD_SetWindowServices(&kWindow);
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Root_Directory", (dir_ + "/root").c_str());
    struct Case {
        const char *download, *home, *expected;
    } cases[] = {{"", "/home", "/home/report.txt"},
                 {"  ", "/home/", "/home/report.txt"},
                 {"/dl", "/home", "/dl/report.txt"},
                 {"", "", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.download) + " | " + c.home);
        const std::string download = c.download[0] == '/' ? dir_ + c.download : c.download;
        const std::string home = c.home[0] ? dir_ + c.home : "";
        PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Download_Directory", download.c_str());
        PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Home_Directory", home.c_str());
        errors.clear();
        RequestRecord *record = Load("http://host/a/report.txt", TARGET_SAVE);
        ASSERT_NE(record, nullptr);
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "Content-Type", "text/plain", -1);
        DatasinkChoice choice;
        const int chosen = CD_ChooseDatasink(record, headers, &choice);
        if (c.expected) {
            ASSERT_EQ(chosen, 1);
            EXPECT_EQ(HDR_Get(headers, 0, "X-File-Name", nullptr), dir_ + c.expected);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(chosen, -1);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("no folder to save it in"), std::string::npos) << errors[0];
            EXPECT_EQ(record->noFanOut, 1) << "told once";
        }
        HDR_Free(headers);
        CD_RequestApi.Complete(record, chosen == 1 ? 1 : -16);
        EXPECT_EQ(errors.size(), c.expected ? 0u : 1u);
    }

    // A folder that is not there: the file cannot be made, and the message
    // says so once, with the system's reason.
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Download_Directory", (dir_ + "/gone").c_str());
    errors.clear();
    RequestRecord *record = Load("http://host/a/report.txt", TARGET_SAVE);
    ASSERT_NE(record, nullptr);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "Content-Type", "text/plain", -1);
    DatasinkChoice choice;
    ASSERT_EQ(CD_ChooseDatasink(record, headers, &choice), 1);
    void *sink = nullptr;
    ASSERT_EQ(choice.stream->Create(record, nullptr, &sink), 1);
    EXPECT_EQ(choice.stream->Begin(sink, headers, headers, 0, nullptr, nullptr), -1);
    CD_RequestApi.Complete(record, -17);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Unable to save '" + dir_ + "/gone/report.txt'.  No such file or directory.");
    HDR_Free(headers);

    // A path that does not fit is refused whole, never cut into the name
    // of another file ("prefs-download" into "prefs") or folder.
    const std::string deep = dir_ + "/" + std::string(1010 - dir_.size(), 'd');
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Download_Directory", deep.c_str());
    errors.clear();
    record = Load("http://host/x/prefs", TARGET_SAVE);
    ASSERT_NE(record, nullptr);
    headers = nullptr;
    HDR_Add(&headers, "Content-Type", "text/plain", -1);
    EXPECT_EQ(CD_ChooseDatasink(record, headers, &choice), -1);
    EXPECT_EQ(HDR_Get(headers, 0, "X-File-Name", nullptr), nullptr);
    CD_RequestApi.Complete(record, -16);
    ASSERT_EQ(errors.size(), 1u) << "told once";
    EXPECT_NE(errors[0].find("/prefs-download'.  File name too long."), std::string::npos)
        << errors[0];
    HDR_Free(headers);
    CD_SetWindowServices(nullptr);
}

TEST_F(RequestServicesTest, ViewerRunsOnlyOnACompleteFile) {
    TestViewer viewer = {RecordingViewer() + " %s", 2};
    MIME_AddExternalViewer("application/x-shown", reinterpret_cast<ViewerRecord *>(&viewer));
    for (int status : {-14, 1}) {
        RequestRecord *record = Load("http://host/a/data.bin");
        ASSERT_NE(record, nullptr);
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "Content-Type", "application/x-shown", -1);
        DatasinkChoice choice;
        ASSERT_EQ(CD_ChooseDatasink(record, headers, &choice), 1);
        std::string file = HDR_Get(headers, 0, "X-File-Name", nullptr);
        EXPECT_EQ(file.substr(file.size() - 4), ".bin");
        HDR_Free(headers);
        CD_RequestApi.Complete(record, status);
        if (status < 0) {
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_FALSE(std::filesystem::exists(dir_ + "/args"));
        } else {
            ASSERT_TRUE(WaitForFile(dir_ + "/args"));
            EXPECT_EQ(Read(dir_ + "/args"), file + "\n");
        }
    }
}

// A document already shown stays, and an error page gets no second one;
// when memory ran out the user is told even so.
TEST_F(RequestServicesTest, FailureShowsAnErrorPageUnlessAbortedShownOrRedirected) {
    static std::vector<std::string> messages;
    static const WindowServices kMessages = {
        [](Plan *, const char *text) { messages.push_back(text); }, nullptr};
    CD_SetWindowServices(&kMessages);
    const std::string lowMemory =
        "The program was unable to parse the document because of low system memory.";
    struct Case {
        int status;
        bool shown;
        bool errorPage;
        std::string message;
        bool noFanOut = false;
    } cases[] = {{-14, false, true, ""},
                 {-5, false, false, ""},
                 {-16, true, false, ""},
                 {-3, true, false, lowMemory},
                 {-3, false, false, lowMemory, true},
                 {1, false, false, ""}};
    for (const Case &c : cases) {
        RequestRecord *record = Load("http://host/page");
        ASSERT_NE(record, nullptr);
        record->shown = c.shown;
        record->noFanOut = c.noFanOut;
        size_t before = g_starts.size();
        messages.clear();
        CD_RequestApi.Complete(record, c.status);
        // The error page's own request may take the freed record's place.
        const bool reused = g_starts.size() > before && g_starts.back().record == record;
        EXPECT_TRUE(!CD_IsLiveRequest(record) || reused) << c.status;
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.message})
            << c.status;
        ASSERT_EQ(g_starts.size(), before + (c.errorPage ? 1 : 0)) << c.status;
        if (c.errorPage) {
            EXPECT_EQ(g_starts.back().url,
                      "error:" + std::to_string(c.status) + "?http://host/page");
        }
    }
}

// A relative Location is the old URL's neighbour, and a body goes only back
// to its origin.
TEST_F(RequestServicesTest, RedirectSendsABodyOnlyBackToItsOrigin) {
    struct Case {
        const char *to;
        const char *url;
        const char *method;
        const char *body;
    } cases[] = {
        {"http://host/next", "http://host/next", "POST", "a=1&b=2"},
        {"http://elsewhere/next", "http://elsewhere/next", "GET", ""},
        {"http://host:8080/next", "http://host:8080/next", "GET", ""},
        {"http://HOST./next", "http://host/next", "POST", "a=1&b=2"},  // one host, read once
        {"/next", "http://host/next", "POST", "a=1&b=2"},
        {"next?x=1", "http://host/dir/next?x=1", "POST", "a=1&b=2"},
        {"//elsewhere/next", "http://elsewhere/next", "GET", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        PostData post = {"a=1&b=2", 7, "application/x-www-form-urlencoded"};
        RequestRecord *record = Load("http://host/dir/form", TARGET_WINDOW, 0, &post);
        ASSERT_NE(record, nullptr);
        UrlRequest next;
        memset(&next, 0, sizeof next);
        snprintf(next.url, sizeof next.url, "%s", c.to);
        next.method = const_cast<char *>("POST");
        next.headers = record->headers;
        size_t before = g_starts.size();
        EXPECT_EQ(CD_RequestApi.Redirect(record, &next, 0), 1);
        EXPECT_TRUE(record->redirected);
        ASSERT_EQ(g_starts.size(), before + 1);
        const Start &s = g_starts.back();
        EXPECT_EQ(s.url, c.url);
        EXPECT_EQ(s.method, c.method);
        EXPECT_EQ(s.body, c.body);
        EXPECT_EQ(s.headers.find("Content-Type") != std::string::npos, c.body[0] != '\0');
        // The old request ends quietly: no error page after a redirect.
        CD_RequestApi.Complete(record, -5);
        EXPECT_EQ(g_starts.size(), before + 1);
    }
}

// The place a load was asked for goes with its re-issue and with a
// Location that names none of its own: a link into a frame still scrolls
// it there.
TEST_F(RequestServicesTest, ARedirectKeepsTheFragmentTheLoadAskedFor) {
    const struct {
        const char *to;
        uint32_t flags;
        const char *fragment;
    } cases[] = {
        {"http://host/right.html", 0, "end"},  // a re-issue (credentials)
        {"/moved.html", 0, "end"},
        {"/moved.html#top", 0, "top"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        for (int32_t target : {TARGET_WINDOW, TARGET_FRAME}) {
            RequestRecord *record = Load("http://host/right.html#end", target);
            ASSERT_NE(record, nullptr);
            ASSERT_STREQ(record->fragment, "end");
            UrlRequest next;
            memset(&next, 0, sizeof next);
            snprintf(next.url, sizeof next.url, "%s", c.to);
            next.method = const_cast<char *>("GET");
            const size_t before = g_starts.size();
            EXPECT_EQ(CD_RequestApi.Redirect(record, &next, c.flags), 1);
            ASSERT_EQ(g_starts.size(), before + 1);
            RequestRecord *again = g_starts.back().record;
            ASSERT_NE(again, nullptr);
            EXPECT_STREQ(again->fragment, c.fragment);
            CD_RequestApi.Complete(record, -5);
            CD_RequestApi.Complete(again, -5);
        }
    }
}

// The whole road of a cacheable response: the writer in front stores it
// while the text/plain sink shows it, and a 304 answer brings it back
// through the "dcache" handler.
TEST_F(RequestServicesTest, ResponseIsStoredOnItsWayAndServedAgainFromTheCache) {
    DCACHE_Options.SetOption("main_cache_dir", (dir_ + "/cache/").c_str());
    CacheKb("1000");
    DCACHE_Start();
    std::string source = dir_ + "/notes.txt";
    ASSERT_EQ(system(("head -c 30000 /dev/urandom > " + source).c_str()), 0);
    std::ifstream in(source, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    const char *url = "http://host/notes.txt";

    static std::vector<std::string> calls;
    calls.clear();
    static const ProgressServices kProgress = {
        [](Plan *, int start, int end, int scale) {
            calls.push_back("range " + std::to_string(start) + " " + std::to_string(end) + " " +
                            std::to_string(scale));
        },
        [](Plan *, int amount) { calls.push_back("advance " + std::to_string(amount)); },
        [](Plan *, int level, const ShownText &text) {
            calls.push_back("text " + std::to_string(level) + " " + text.Text());
        }};
    CD_SetProgressServices(&kProgress);

    RequestRecord *record = Load(url);
    ASSERT_NE(record, nullptr);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "X-URL", url, -1);
    HDR_Add(&headers, "Content-Type", "text/plain", -1);
    HDR_Add(&headers, "Content-Length", std::to_string(data.size()).c_str(), -1);
    BufferPool *pool = COMPTABL_BufferPool();
    auto chunk = [&](size_t at) {
        Buffer *buffer = BUFPOOL_Get(pool);
        BUF_Write(buffer, data.data() + at,
                  static_cast<int>(std::min<size_t>(4000, data.size() - at)));
        return buffer;
    };
    Buffer *first = chunk(0);
    const API_Request *stage = nullptr;
    const API_Stream *stream = nullptr;
    void *sink = nullptr;
    ASSERT_EQ(
        CD_RequestApi.RequestDatasink(record, headers, headers, first, &stage, &stream, &sink), 1);
    EXPECT_EQ(stream, DCACHE_GetWriterApi());
    EXPECT_EQ(stage, &CD_StreamStageApi);
    ASSERT_EQ(stream->Create(record, stage, &sink), 1);
    ASSERT_EQ(stream->Begin(sink, headers, headers, record->handlerFlags, nullptr, nullptr), 1);
    int hold = 0;
    ASSERT_EQ(stream->Write(sink, 0, first, &hold), 1);
    for (size_t at = 4000; at < data.size(); at += 4000)
        ASSERT_EQ(stream->Write(sink, 0, chunk(at), &hold), 1);
    ASSERT_EQ(stream->End(sink, 1, &hold), 1);
    EXPECT_TRUE(g_shown.data == data);
    EXPECT_EQ(g_shown.ended, 1);
    UrlProgress progress = {30000, 12000, 0};
    CD_RequestApi.Progress(record, &progress);
    CD_RequestApi.StatusText(record, "Reading");
    EXPECT_EQ(calls, (std::vector<std::string>{"range 0 100 0", "advance 12000",
                                               std::string("text -1 Reading: ") + url}));
    CD_RequestApi.Complete(record, 1);
    HDR_Free(headers);
    char *path = nullptr;
    ASSERT_NE(DCACHE_Lookup(url, nullptr, nullptr, &path), nullptr);
    EXPECT_EQ(system(("cmp -s " + source + " " + path).c_str()), 0);
    MEM_Free(path);

    // The server says the copy is current: the load goes to the cache.
    g_shown = Shown{};
    RequestRecord *again = Load(url, TARGET_WINDOW, LOAD_SKIP_SHARED);
    ASSERT_NE(again, nullptr);
    UrlRequest next;
    memset(&next, 0, sizeof next);
    snprintf(next.url, sizeof next.url, "%s", url);
    next.method = const_cast<char *>("GET");
    ASSERT_EQ(CD_RequestApi.Redirect(again, &next, URL_FROM_DISK_CACHE), 1);
    CD_RequestApi.Complete(again, -5);
    for (int i = 0; i < 1000 && !g_shown.ended; ++i) THR_Schedule();
    EXPECT_EQ(g_shown.ended, 1);
    EXPECT_TRUE(g_shown.data == data);
    EXPECT_NE(g_shown.headers.find("X-Cache-In-Use: yes"), std::string::npos);
    for (int i = 0; i < 100 && THR_Any(); ++i) THR_Schedule();
    EXPECT_EQ(CD_LiveRequestCount(), 0);
}

// A request's status text names its address as it is shown: the password
// of its user part, an '@' in it or not, never reaches a window.
TEST_F(RequestServicesTest, StatusTextsNameTheAddressWithoutItsPassword) {
    static std::vector<std::string> texts;
    texts.clear();
    static const ProgressServices kProgress = {
        nullptr, nullptr, [](Plan *, int, const ShownText &text) { texts.push_back(text.Text()); }};
    CD_SetProgressServices(&kProgress);
    for (const char *url : {"http://u:secretpw@127.0.0.1:8080/slow", "http://bob:p@ss@h/x"}) {
        RequestRecord *record = Load(url);
        ASSERT_NE(record, nullptr) << url;
        CD_RequestApi.StatusText(record, "Receiving data");
        CD_RequestApi.Complete(record, -5);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Receiving data: http://u@127.0.0.1:8080/slow",
                                               "Receiving data: http://bob@h/x"}));
}

}  // namespace
