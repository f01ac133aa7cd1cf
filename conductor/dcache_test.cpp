// The disk-cache writer, the validation hook and the "dcache" URL handler
// on a real cache directory: documents stored through the writer are
// compared with their sources by cmp and served back in buffer-sized steps.
#include "conductor/dcache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conductor/dcwriter.h"
#include "conductor/diskcache.h"
#include "conductor/prefs.h"
#include "include/api_request.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "testing/fake_request.h"
#include "testing/tempdir.h"

namespace {

// A data sink that keeps what it gets.
struct Capture {
    std::string headers;
    std::string data;
    std::vector<int> chunks;
    int endStatus = 0;
    int ended = 0;
};
Capture g_capture;

int CaptureCreate(void *, const API_Request *, void **instance) {
    *instance = &g_capture;
    return 1;
}
int CaptureBegin(void *, HeaderList *, HeaderList *headers, uint32_t, const BackTable *, void *) {
    char *text = HDR_Format(headers);
    g_capture.headers = text ? text : "";
    MEM_Free(text);
    return 1;
}
int CaptureWrite(void *, int32_t, Buffer *buffer, int *hold) {
    g_capture.chunks.push_back(BUF_Length(buffer));
    g_capture.data.append(BUF_ReadPtr(buffer), static_cast<size_t>(BUF_Length(buffer)));
    BUF_Release(buffer);
    *hold = 0;
    return 1;
}
int CaptureFile(void *, const char *, int *) { return RC_FAIL; }
int CaptureEnd(void *, int status, int *hold) {
    g_capture.endStatus = status;
    ++g_capture.ended;
    *hold = 0;
    return 1;
}
const API_Stream kCapture = {CaptureCreate, CaptureBegin, CaptureWrite, CaptureFile, CaptureEnd};

// The conductor's request services: the capture is the data sink, and
// Complete ends the request and frees the handler's request object.
testsupport::FakeRequest g_request;
void *g_handlerRequest;
void ResetRequest() {
    g_request = testsupport::FakeRequest{};
    g_request.chooseSink = [](HeaderList *, const API_Request **stage, const API_Stream **stream,
                              void **instance) {
        *stage = testsupport::FakeRequestTable();
        *stream = &kCapture;
        *instance = nullptr;
        return 1;
    };
    g_request.onComplete = [](int) {
        DCACHE_UrlApi.FreeRequest(g_handlerRequest);
        g_handlerRequest = nullptr;
        return 1;
    };
}

class DcacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::MakeTempDir("ostrel-dcache-h");
        ASSERT_FALSE(dir_.empty());
        DCACHE_Reset();
        ASSERT_EQ(PREFS_Initialize(), 1);
        DCACHE_Options.SetOption("main_cache_dir", (dir_ + "/cache/").c_str());
        DCACHE_Options.SetOption("main_cache_kb_size", "1000");
        DCACHE_Initialize();
        THR_Init();
        pool_ = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
        ASSERT_EQ(DCACHE_GetComponentEntryPoints(&component_), 1);
        void *argument[2] = {pool_, nullptr};
        ASSERT_EQ(component_->InitializeHandler(0, argument, nullptr, 0), 1);
        g_capture = Capture{};
        ResetRequest();
    }
    void TearDown() override {
        THR_Init();
        component_->TerminateHandler(0, 0);
        DCACHE_Reset();
        PREFS_Terminate();
        EXPECT_EQ(BUFPOOL_Free(pool_), 1) << "a Buffer was never released";
        testsupport::RemoveTree(dir_);
    }

    std::string MakeSource(size_t size) {
        std::string path = dir_ + "/source" + std::to_string(size);
        std::string command = "head -c " + std::to_string(size) + " /dev/urandom > " + path;
        EXPECT_EQ(system(command.c_str()), 0);
        return path;
    }
    static std::string ReadAll(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool Same(const std::string &a, const std::string &b) {
        return system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
    }

    // Stores a document through the writer in 3000-byte writes; the End
    // status and the announced length are the caller's.
    void Store(const std::string &url, const std::string &source, int status,
               long long announced = -2, const char *lastModified = nullptr,
               const char *expires = nullptr) {
        std::string data = ReadAll(source);
        if (announced == -2) announced = static_cast<long long>(data.size());
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "X-URL", url.c_str(), -1);
        HDR_Add(&headers, "Content-Type", "text/plain", -1);
        if (announced >= 0)
            HDR_Add(&headers, "Content-Length", std::to_string(announced).c_str(), -1);
        if (lastModified) HDR_Add(&headers, "Last-Modified", lastModified, -1);
        if (expires) HDR_Add(&headers, "Expires", expires, -1);
        const API_Stream *writer = DCACHE_GetWriterApi();
        void *w = nullptr;
        ASSERT_EQ(writer->Create(&g_request, testsupport::FakeRequestTable(), &w), 1);
        ASSERT_EQ(writer->Begin(w, headers, headers, 0, nullptr, nullptr), 1);
        int hold = 0;
        for (size_t at = 0; at < data.size(); at += 3000) {
            Buffer *buffer = BUFPOOL_Get(pool_);
            BUF_Write(buffer, data.data() + at,
                      static_cast<int>(std::min<size_t>(3000, data.size() - at)));
            ASSERT_EQ(writer->Write(w, 0, buffer, &hold), 1);
        }
        EXPECT_EQ(writer->End(w, status, &hold), 1);
        HDR_Free(headers);
    }

    // Starts a "dcache" request on a new thread.
    int Start(const std::string &url) {
        UrlRequest request;
        memset(&request, 0, sizeof request);
        snprintf(request.url, sizeof request.url, "%s", url.c_str());
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "User-Agent", "test", -1);
        request.headers = headers;
        parm_ = ParmEntry{API_ID_REQUEST, testsupport::FakeRequestTable(), &g_request};
        request.parms = &parm_;
        request.parm_count = 1;
        int result = DCACHE_UrlApi.StartRequest(&request, URL_NEW_THREAD, &g_handlerRequest);
        HDR_Free(headers);
        return result;
    }
    void RunUntilComplete() {
        for (int i = 0; i < 100000 && !g_request.complete_calls; ++i) THR_Schedule();
    }

    std::string dir_;
    BufferPool *pool_ = nullptr;
    const ComponentEntryTable *component_ = nullptr;
    ParmEntry parm_ = {};
};

TEST_F(DcacheTest, StoredDocumentIsServedInBufferSizedStepsWithTheInternalHeaders) {
    const std::string url = "http://host/doc.txt";
    const std::string source = MakeSource(10000);
    Store(url, source, 1);
    char *path = nullptr;
    ASSERT_NE(DCACHE_Lookup(url.c_str(), nullptr, nullptr, &path), nullptr);
    EXPECT_TRUE(Same(source, path));
    MEM_Free(path);

    g_capture = Capture{};
    ASSERT_EQ(Start(url), 1);
    RunUntilComplete();
    EXPECT_EQ(g_request.complete_status, 1);
    EXPECT_EQ(g_capture.chunks, (std::vector<int>{4095, 4095, 1810}));
    EXPECT_EQ(g_capture.headers,
              "X-Cache-In-Use: yes\r\nContent-Type: text/plain\r\nX-URL: " + url + "\r\n\r\n");
    EXPECT_TRUE(g_capture.data == ReadAll(source));
    EXPECT_EQ(g_capture.endStatus, 1);
    EXPECT_EQ(DCACHE_Lookup(url.c_str(), nullptr, nullptr, nullptr)->hits, 2u);
}

TEST_F(DcacheTest, ReadFailureAndAbortEndTheRequestAsFailures) {
    const std::string url = "http://host/doc.txt";
    Store(url, MakeSource(10000), 1);
    char *path = nullptr;
    DCACHE_Lookup(url.c_str(), nullptr, nullptr, &path);
    ASSERT_NE(path, nullptr);
    struct Case {
        const char *name;
        int expected;
    } cases[] = {{"file cut after the first chunk", -14}, {"cancelled", -5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_capture = Capture{};
        ResetRequest();
        ASSERT_EQ(Start(url), 1);
        for (int i = 0; i < 1000 && g_capture.chunks.empty(); ++i) THR_Schedule();
        ASSERT_EQ(g_capture.chunks.size(), 1u);
        if (c.expected == -14) {
            ASSERT_EQ(truncate(path, 4095), 0);
        } else {
            EXPECT_EQ(DCACHE_UrlApi.CancelRequest(g_handlerRequest, nullptr), 1);
        }
        RunUntilComplete();
        EXPECT_EQ(g_request.complete_status, c.expected);
        EXPECT_EQ(g_capture.endStatus, c.expected);
    }
    MEM_Free(path);
}

TEST_F(DcacheTest, StartRefusesWhatTheCacheCannotServe) {
    EXPECT_EQ(Start("http://host/never-stored"), -1);
    EXPECT_EQ(DCACHE_UrlApi.StartRequest(nullptr, 0, &g_handlerRequest), RC_BAD_ARGUMENT);
    UrlRequest request;
    memset(&request, 0, sizeof request);
    snprintf(request.url, sizeof request.url, "http://host/x");
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "A", "b", -1);
    request.headers = headers;
    EXPECT_EQ(DCACHE_UrlApi.StartRequest(&request, 0, &g_handlerRequest), RC_MISSING_REQUEST_API);
    HDR_Free(headers);
}

TEST_F(DcacheTest, OnlyAWholeTransferIsCommitted) {
    struct Case {
        const char *name;
        int status;
        long long announced;
        bool kept;
    } cases[] = {
        {"complete", 1, -2, true},
        {"no length announced", 1, -1, true},
        {"shorter than announced", 1, 20000, false},
        {"failed", -14, -2, false},
        {"aborted", -5, -2, false},
    };
    const std::string source = MakeSource(10000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = std::string("http://host/") + c.name;
        Store(url, source, c.status, c.announced);
        char *path = nullptr;
        CacheEntry *entry = DCACHE_Lookup(url.c_str(), nullptr, nullptr, &path);
        EXPECT_EQ(entry != nullptr, c.kept);
        if (entry) {
            EXPECT_TRUE(Same(source, path));
            EXPECT_EQ(entry->size, 10000);
        }
        MEM_Free(path);
    }
    // Nothing but the kept documents' files is left in the directory.
    int files = 0;
    for (const auto &item : std::filesystem::directory_iterator(dir_ + "/cache")) {
        (void)item;
        ++files;
    }
    EXPECT_EQ(files, 2);
}

TEST_F(DcacheTest, ExpiredOrEmptyResponsesLeaveNoEntry) {
    const std::string url = "http://host/news.html";
    const std::string source = MakeSource(5000);
    Store(url, source, 1);
    ASSERT_NE(DCACHE_Lookup(url.c_str(), nullptr, nullptr, nullptr), nullptr);
    Store(url, source, 1, -2, nullptr, "Thu, 01 Jan 1998 00:00:00 GMT");
    EXPECT_EQ(DCACHE_Lookup(url.c_str(), nullptr, nullptr, nullptr), nullptr)
        << "an expired response removes the old copy and is not stored";
    const std::string empty = dir_ + "/empty";
    std::ofstream(empty).close();
    Store(url, empty, 1);
    EXPECT_EQ(DCACHE_Lookup(url.c_str(), nullptr, nullptr, nullptr), nullptr);
}

TEST_F(DcacheTest, ReadOnlyCopiesAndAliasesAreServedWhileTheirFilesExist) {
    const std::string source = MakeSource(9000);
    std::filesystem::create_directories(dir_ + "/mirror/docs");
    std::filesystem::copy_file(source, dir_ + "/mirror/docs/a.bin");
    const std::string copy = dir_ + "/copy.bin";
    std::filesystem::copy_file(source, copy);
    std::ofstream(dir_ + "/extra.ndx")
        << "F\thttp://host/ro.txt\t9000\t100\t0\t100\ttext/plain\t" << copy << "\n"
        << "R\thttp://mirror/\t" << dir_ << "/mirror/\n";
    ASSERT_EQ(DCACHE_ReadIndex((dir_ + "/extra.ndx").c_str(), 0), 1);

    ASSERT_EQ(Start("http://mirror/docs/a.bin"), 1);
    RunUntilComplete();
    EXPECT_EQ(g_request.complete_status, 1);
    EXPECT_TRUE(g_capture.data == ReadAll(source));
    EXPECT_EQ(g_capture.headers.find("Content-Type"), std::string::npos)
        << "an alias leaves the type to the content-type decision";

    std::filesystem::remove(copy);
    EXPECT_EQ(Start("http://host/ro.txt"), -1);
}

TEST_F(DcacheTest, AServerCannotChooseTheURLItsDocumentIsStoredUnder) {
    const std::string source = MakeSource(6000);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "X-URL", "http://victim/login.html", -1);   // sent by the server
    HDR_Add(&headers, "X-URL", "http://attacker/page.html", -1);  // added by the browser
    const API_Stream *writer = DCACHE_GetWriterApi();
    void *w = nullptr;
    ASSERT_EQ(writer->Create(&g_request, testsupport::FakeRequestTable(), &w), 1);
    ASSERT_EQ(writer->Begin(w, headers, headers, 0, nullptr, nullptr), 1);
    std::string data = ReadAll(source);
    Buffer *buffer = BUFPOOL_Get(pool_);
    BUF_Write(buffer, data.data(), static_cast<int>(data.size()));
    int hold = 0;
    ASSERT_EQ(writer->Write(w, 0, buffer, &hold), 1);
    ASSERT_EQ(writer->End(w, 1, &hold), 1);
    EXPECT_EQ(DCACHE_Lookup("http://victim/login.html", nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(DCACHE_Lookup("http://attacker/page.html", nullptr, nullptr, nullptr), nullptr);
    HDR_Free(headers);
}

TEST_F(DcacheTest, ValidationFollowsThePolicy) {
    const std::string url = "http://host/page.html";
    Store(url, MakeSource(5000), 1, -2, "Sun, 06 Nov 1994 08:49:37 GMT");
    const char *ims = "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    struct Case {
        const char *policy;
        int verified;
        uint32_t flags;
        int expected;
        bool header;
    } cases[] = {
        {"0", 0, 0, 1, false},    {"1", 0, 0, -1, true},  {"1", 1, 0, 1, false},
        {"2", 1, 0, -1, true},    {"7", 0, 0, -1, false}, {"2", 0, 0x20, -1, false},
        {"2", 0, 0x40, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("policy ") + c.policy + " verified " + std::to_string(c.verified) +
                     " flags " + std::to_string(c.flags));
        DCACHE_Options.SetOption("dcache_verify_policy", c.policy);
        DCACHE_Lookup(url.c_str(), nullptr, nullptr, nullptr)->verified = c.verified;
        HeaderList *request = nullptr;
        HDR_Add(&request, "User-Agent", "test", -1);
        int result = 0;
        ASSERT_EQ(DCACHE_AuthApi.PrepareRequest(url.c_str(), "GET", nullptr, request, nullptr,
                                                nullptr, c.flags, &result),
                  1);
        EXPECT_EQ(result, c.expected == 1 ? AUTH_USE_DISK_CACHE : AUTH_NOTHING_ADDED);
        char *text = HDR_Format(request);
        EXPECT_EQ(std::string(text).find(ims) != std::string::npos, c.header) << text;
        MEM_Free(text);
        // Asked twice, the header is not repeated.
        DCACHE_CheckEntry(url.c_str(), request, DCACHE_CHECK_PREPARE, c.flags);
        int count = 0;
        for (int at = 0; HDR_Get(request, at, "If-Modified-Since", &at); ++at) ++count;
        EXPECT_EQ(count, c.header ? 1 : 0);
        HDR_Free(request);
    }
}

TEST_F(DcacheTest, ResponseDecidesBetweenTheCopyAndTheNetwork) {
    const std::string url = "http://host/page.html";
    struct Case {
        const char *name;
        const char *lastModified;
        const char *length;
        int expected;
        bool stays;
    } cases[] = {
        {"same date, long", "Sun, 06 Nov 1994 08:49:37 GMT", "5000", AUTH_RETRY, true},
        {"same date, short", "Sun, 06 Nov 1994 08:49:37 GMT", "4095", AUTH_NOT_HANDLED, true},
        {"newer on the server", "Mon, 07 Nov 1994 08:49:37 GMT", "5000", AUTH_NOT_HANDLED, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store(url, MakeSource(5000), 1, -2, "Sun, 06 Nov 1994 08:49:37 GMT");
        DCACHE_Lookup(url.c_str(), nullptr, nullptr, nullptr)->verified = 0;
        HeaderList *request = nullptr, *response = nullptr;
        HDR_Add(&request, "User-Agent", "test", -1);
        HDR_Add(&response, "Last-Modified", c.lastModified, -1);
        HDR_Add(&response, "Content-Length", c.length, -1);
        int result = 0;
        ASSERT_EQ(DCACHE_AuthApi.HandleResponse(url.c_str(), "GET", nullptr, 200, "OK", request,
                                                response, nullptr, nullptr, 0, &result),
                  1);
        EXPECT_EQ(result, c.expected);
        CacheEntry *entry = DCACHE_Lookup(url.c_str(), nullptr, nullptr, nullptr);
        EXPECT_EQ(entry != nullptr, c.stays);
        if (entry) {
            EXPECT_EQ(entry->verified, 1);
        }
        HDR_Free(request);
        HDR_Free(response);
    }
}

TEST_F(DcacheTest, ComponentDescribesBothHandlers) {
    ComponentInfo component;
    ASSERT_EQ(component_->GetComponentInfo(&component), 1);
    EXPECT_STREQ(component.compile_date, "Sep  5 1996");
    EXPECT_EQ(component_->GetHandlerCount(), 2);
    HandlerInfo info;
    ASSERT_EQ(component_->GetHandlerInfo(0, &info), 1);
    EXPECT_EQ(info.iHandlerType, HANDLER_URL);
    EXPECT_STREQ(static_cast<const char *>(info.criteria), "dcache");
    EXPECT_STREQ(info.name, "Disk_Cache");
    EXPECT_EQ(API_FindInList(info.interfaces, info.interface_count, API_ID_URL), &DCACHE_UrlApi);
    component_->FreeHandlerInfo(0, &info);
    ASSERT_EQ(component_->GetHandlerInfo(1, &info), 1);
    EXPECT_EQ(info.iHandlerType, HANDLER_AUTH);
    auto *criteria = static_cast<AuthCriteria *>(info.criteria);
    EXPECT_EQ(criteria->category, AUTH_CATEGORY_CACHE);
    EXPECT_EQ(criteria->triggers[0].status, 200);
    component_->FreeHandlerInfo(1, &info);
    void *argument[2] = {pool_, nullptr};
    EXPECT_EQ(component_->InitializeHandler(0, argument, nullptr, 0), -1);
    EXPECT_EQ(DCACHE_PoolBufferSize(), 4096);
}

}  // namespace
