/*
 * Exercises the file: handler: URL decoding by itself, then whole loads and writes run through the
 * shared HTTP test fixture against files in a temporary directory. FileTest starts and stops the
 * handler around each test; Get issues a load, and Put is Get with a body attached. Two results
 * matter throughout: the code that Get or Put returns tells whether the request was taken up, the
 * Recorder's result tells how it ended.
 */
#include "protocols/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "protocols/http_harness.h"
#include "runtime/bytebuf.h"
#include "runtime/mem.h"
#include "runtime/stream.h"
#include "testing/filelimit.h"
#include "testing/python.h"

using httptest::Find;
using httptest::Recorder;

namespace {

// A host needs no double slash: "file:host/x" has no '/' right after the scheme, so it gives 2 as
// well, and "localhost" gets no special treatment. "%6D" decodes to 'm', which turns "/etc/%6Dotd"
// into "/etc/motd".
TEST(FileParseUrl, LocalPathsHostFormsAndRefusals) {
    const struct {
        const char *url;
        int rc;
        const char *path;
    } cases[] = {
        {"file:/etc/motd", 1, "/etc/motd"},
        {"file:///etc/motd", 1, "/etc/motd"},
        {"file:/etc/%6Dotd", 1, "/etc/motd"},
        {"file:///a%20b/c", 1, "/a b/c"},
        {"file://host/pub/x", 2, nullptr},
        {"file://localhost/x", 2, nullptr},
        {"file:host/x", 2, nullptr},
        {"http://h/x", -1, nullptr},
        // A scheme is the same in any case.
        {"FILE:/etc/motd", 1, "/etc/motd"},
        {"File://localhost/x", 2, nullptr},
        {"files:/etc/motd", -1, nullptr},
        // A NUL would open a shorter path than the URL names.
        {"file:/etc/motd%00.txt", RC_INVALID_URL, nullptr},
    };
    for (const auto &c : cases) {
        char *path = nullptr;
        EXPECT_EQ(FILE_ParseURL(Url(c.url), &path), c.rc) << c.url;
        if (c.path) {
            EXPECT_STREQ(path, c.path) << c.url;
        } else {
            EXPECT_EQ(path, nullptr) << c.url;
        }
        MEM_Free(path);
    }
}

// The handler is started after the base fixture and stopped before it, so its whole life falls
// inside the base set-up.
class FileTest : public httptest::HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(FILE_HandlerEntry.InitializeHandler(5, pair, nullptr, 0), 1);
    }
    void TearDown() override {
        FILE_HandlerEntry.TerminateHandler(5, 0);
        HttpTest::TearDown();
    }
    int Get(Recorder &r, const std::string &url, const char *method = "GET",
            const std::vector<ParmEntry> &extra = {}) {
        return Load(r, url, 0, {}, method, extra, &FILE_UrlApi);
    }
    // Passes the body as an extra API_ID_UPLOAD entry. The method can be changed, so that a POST
    // can carry the same kind of upload as a PUT.
    int Put(Recorder &r, const std::string &url, const std::string &body,
            const char *method = "PUT") {
        // The upload stream works on this buffer, so both must outlive the load; the stream is
        // freed first, then the bytes under it.
        ByteBuffer bytes;
        BBUF_Init(&bytes);
        BBUF_AppendBytes(&bytes, body.data(), int(body.size()));
        void *stream = nullptr;
        const API_Upload *memory = STREAM_GetMemoryOps();
        memory->Open(&stream, &bytes);
        int rc = Get(r, url, method, {{API_ID_UPLOAD, memory, stream}});
        memory->Free(stream);
        BBUF_Destroy(&bytes);
        return rc;
    }
    testpeers::TempDir dir;
};

// Sizes 4095, 4096 and 4097 probe the edge of a 4096-byte block, and 100000 spans many of them.
// The fixed seed gives the same bytes in each run. File 1 lands in level1/deeper and file 2
// directly in level2, so the depth varies too.
TEST_F(FileTest, ReadsEveryFileOfATreeAsItIsOnDisk) {
    // A tree of files of many sizes, made and listed by python3.
    std::string list = testsupport::RunPythonWithArguments(
        "import os, random, sys\n"
        "random.seed(7)\n"
        "for i, size in enumerate([1, 100, 4095, 4096, 4097, 20000, 100000]):\n"
        "    d = os.path.join(sys.argv[1], 'level%d' % (i % 3), 'deeper' * (i % 2))\n"
        "    os.makedirs(d, exist_ok=True)\n"
        "    p = os.path.join(d, 'file %d.bin' % i)\n"
        "    open(p, 'wb').write(bytes(random.getrandbits(8) for _ in range(size)))\n"
        "    print(p)\n",
        "'" + dir.path + "'");
    int files = 0;
    for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string path = list.substr(at, end - at);
        std::string url = "file://";
        // The names hold spaces ("file 0.bin"), which the URL must carry as "%20"; the other
        // characters go in unchanged.
        for (char c : path) url += c == ' ' ? std::string("%20") : std::string(1, c);
        Recorder r;
        ASSERT_EQ(Get(r, url), 1) << url;
        EXPECT_EQ(r.result, 1) << url;
        EXPECT_EQ(r.endStatus, 1) << url;
        EXPECT_EQ(r.body, testpeers::ReadFile(path)) << url;
        EXPECT_EQ(Find(r.response, "X-URL"), url);
        EXPECT_EQ(r.statuses.back(), "Finished");
        files++;
    }
    // Without this count an empty listing would skip the loop and pass.
    EXPECT_EQ(files, 7);
}

// A directory is no document: reading one fails instead of ending as an
// empty success that leaves the window as it was.
TEST_F(FileTest, EmptyAndMissingFilesAndDirectoriesOpenNoSink) {
    testpeers::WriteFile(dir.File("empty"), "");
    Recorder empty;
    ASSERT_EQ(Get(empty, "file://" + dir.File("empty")), 1);
    EXPECT_EQ(empty.result, 1);
    // Success without a Begin: the sink is not opened when there is no byte to hand over.
    EXPECT_EQ(empty.begins, 0);

    // Only a regular file is read: a pipe or a device would hold the
    // browser for good (/dev/zero without end). The failure names the file
    // and why, for its page.
    mkdir(dir.File("folder").c_str(), 0700);
    mkfifo(dir.File("pipe").c_str(), 0600);
    const struct {
        std::string path;
        const char *why;
    } refused[] = {
        {dir.File("missing"), "there is no such file."},
        {dir.File("folder"), "it is a folder, not a file."},
        {dir.File("folder") + "/", "it is a folder, not a file."},
        {"/dev/zero", "it is a device, not a file."},
        {dir.File("pipe"), "it is a named pipe, not a file."},
    };
    for (const auto &c : refused) {
        Recorder r;
        // The load is taken up even for an unreadable path, so Get gives 1 and the failure shows
        // only in the Recorder.
        ASSERT_EQ(Get(r, "file://" + c.path), 1) << c.path;
        EXPECT_EQ(r.result, RC_FILE_NOT_OPENED) << c.path;
        EXPECT_EQ(r.begins, 0) << c.path;
        EXPECT_EQ(r.failureReason, "Could not read " + c.path + ": " + c.why);
    }
    // A file found is no failure and needs no reason.
    testpeers::WriteFile(dir.File("here"), "here\n");
    Recorder here;
    ASSERT_EQ(Get(here, "file://" + dir.File("here")), 1);
    EXPECT_EQ(here.result, 1);
    EXPECT_EQ(here.failureReason, "");
}

TEST_F(FileTest, AHostPartGoesToTheFtpHandler) {
    for (const char *url : {"file://host/pub/x", "file://localhost/x"}) {
        Recorder r;
        EXPECT_EQ(Get(r, url), 2) << url;
        ASSERT_EQ(r.redirects.size(), 1u);
        EXPECT_EQ(r.redirects[0].url, std::string("ftp://") + (url + 7));
        EXPECT_EQ(r.redirects[0].method, "GET");
        EXPECT_TRUE(r.redirects[0].flags & URL_USE_X_URL);
    }
}

// A sink that would rather read the file itself.
struct FileSink {
    std::string path;
    int writes = 0;
    static int Create(void *, const API_Request *, void **) { return 1; }
    // Answering 3 here asks for the file's path through WriteFile instead of its blocks through
    // Write.
    static int Begin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
        return 3;
    }
    static int Write(void *s, int32_t, Buffer *b, int *) {
        static_cast<FileSink *>(s)->writes++;
        BUF_Release(b);
        return 1;
    }
    static int WriteFile(void *s, const char *path, int *) {
        static_cast<FileSink *>(s)->path = path;
        return 1;
    }
    static int End(void *, int, int *) { return 1; }
};
const API_Stream kFileSinkApi = {FileSink::Create, FileSink::Begin, FileSink::Write,
                                 FileSink::WriteFile, FileSink::End};

TEST_F(FileTest, ASinkThatReadsFilesByNameGetsThePathAndNoBlocks) {
    testpeers::WriteFile(dir.File("doc.txt"), std::string(10000, 'd'));
    FileSink sink;
    Recorder r;
    // The sink instance is supplied directly, so Create has nothing to make. sink is declared
    // before r and so outlives it.
    r.chooseSink = [&](const API_Request **, const API_Stream **stream, void **instance) {
        *stream = &kFileSinkApi;
        *instance = &sink;
        return 1;
    };
    ASSERT_EQ(Get(r, "file://" + dir.File("doc.txt")), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(sink.path, dir.File("doc.txt"));
    EXPECT_EQ(sink.writes, 0);
}

TEST_F(FileTest, OnlyAPutWritesAndItReplacesTheFileWhole) {
    const std::string target = dir.File("out.txt");
    testpeers::WriteFile(target, "old content\n");
    // 0640 differs from the 0644 a new file gets under the usual umask 022, so the mode check
    // below notices a replacement that didn't take over the old mode.
    chmod(target.c_str(), 0640);

    std::string body(9000, 'n');
    Recorder put;
    ASSERT_EQ(Put(put, "file://" + target, body), 1);
    EXPECT_EQ(put.result, 1);
    EXPECT_EQ(testpeers::ReadFile(target), body);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    {
        // Cut short, as on a full disk: the old file stays whole.
        testsupport::FileSizeLimit limit(4);
        Recorder cut;
        // The same length but another letter: any part of this body reaching the target would
        // differ from its 'n' bytes.
        ASSERT_EQ(Put(cut, "file://" + target, std::string(9000, 'c')), 1);
        EXPECT_EQ(cut.result, -1);
    }
    EXPECT_EQ(testpeers::ReadFile(target), body);

    // Without a body the PUT fails and the file stays as it was.
    Recorder none;
    ASSERT_EQ(Get(none, "file://" + target, "PUT"), 1);
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(testpeers::ReadFile(target), body);

    // A form's POST never writes a local file.
    Recorder post;
    // Refused at the start with -1, unlike the PUT without a body, which is taken up and then
    // fails.
    EXPECT_EQ(Put(post, "file://" + target, "posted", "POST"), -1);
    EXPECT_EQ(testpeers::ReadFile(target), body);
    // No new file (hidden or not) left behind.
    EXPECT_EQ(testsupport::DirectoryNames(dir.path), std::set<std::string>{"out.txt"});
}

}  // namespace
